/*
 * Holds the window's state as values, so a default-constructed Scene is the window at load and two
 * Scenes can be compared control by control. kStackingOrder names controls by pointer to member,
 * so one list serves whichever Scene it is applied to, for drawing, hit-testing and finding
 * changes. The timers draw nothing and are not in it. A new drawn control must also be entered
 * there at its depth, or it is neither painted nor hit; the array size must match, as spare
 * entries would be null pointers.
 */
#pragma once

#include <array>
#include <optional>
#include <variant>

#include "color.h"
#include "geometry.h"
#include "label.h"
#include "shape.h"
#include "timer.h"

namespace Palette {
// Bytes run blue, green, red from high to low, so C0 here is blue at 192.
constexpr Color DarkBlue = Color::fromBgr(0x00C00000);
constexpr Color Red = Color::fromBgr(0x000000FF);
constexpr Color Yellow = Color::fromBgr(0x0000FFFF);
constexpr Color LightCyan = Color::fromBgr(0x00FFFFC0);
constexpr Color LightGrey = Color::fromBgr(0x00E0E0E0);
constexpr Color Black = Color::fromBgr(0x00000000);
// The high bit marks a system colour: 0E is an index to look up, not a shade of red.
constexpr Color HighlightText = Color::fromBgr(0x8000000E);
}

// The window Form1 as designed: its look, and its 29 controls with their
// values at load, declared from the topmost to the bottommost.
struct Scene {
    // In twips, 1440 to the inch: at 96 dpi a pixel is 15 twips and the client area 335 by 239
    // pixels.
    static constexpr int ClientWidth = 5025;
    static constexpr int ClientHeight = 3585;
    static constexpr int ScreenLeft = 5565; // client area's top-left on the screen
    static constexpr int ScreenTop = 3060;
    static constexpr Color BackColor = Palette::DarkBlue;

    // An interval of 0 leaves a timer stopped at load; a non-zero one begins with its restart
    // pending for TimerSchedule.
    Timer Timer5{0};     // the praise gate of the round-end judgement
    Timer Timer4{10000}; // never read or written
    Timer Timer3{0};     // holds RoundPhase
    Timer Timer2{1000};  // round clock
    Timer Timer1{1000};  // animation tick

    Label Label2{.Left = 120, .Top = 1440, .Width = 1215, .Height = 255,
                 .BackColor = Palette::DarkBlue, .ForeColor = Palette::Red};
    // The right edge, 3480 + 1575 = 5055, lies 30 twips beyond the client area, two pixels at 96
    // dpi.
    Label Label1{.Left = 3480, .Top = 2640, .Width = 1575, .Height = 375,
                 .BackColor = Palette::DarkBlue, .ForeColor = Palette::HighlightText};
    // While this label is hidden, labelAt passes over it, and a press here goes to a visible label
    // further down or to the window.
    Label Lab6{.Left = 2420, .Top = 1605, .Width = 255, .Height = 270, .Visible = false,
               .BackColor = Palette::Red};
    Label Lab7{.Left = 3000, .Top = 2600, .Width = 165, .Height = 135, .Visible = false,
               .BackColor = Palette::Red};
    Label Lab5{.Left = 2880, .Top = 1560, .Width = 195, .Height = 315, .Visible = false,
               .BackColor = Palette::Red};
    Label Lab3{.Left = 2490, .Top = 3015, .Width = 285, .Height = 240, .Visible = false,
               .BackColor = Palette::Red};
    // The circle's side is the smaller extent, 375, so it spans 2220 to 2595 across, 60 twips in
    // from each side.
    Shape Shape11{.kind = ShapeKind::Circle, .Left = 2160, .Top = 1560, .Width = 495, .Height = 375,
                  .FillStyle = Fill::Solid, .FillColor = Palette::Red, .BorderColor = Palette::Red};
    Label Lab2{.Left = 4440, .Top = 720, .Width = 495, .Height = 375,
               .BackColor = Palette::DarkBlue, .ForeColor = Palette::Yellow};
    // 13.5 points are 270 twips, an 18 pixel font at 96 dpi.
    Label Lab1{.Left = 240, .Top = 120, .Width = 495, .Height = 375,
               .BackColor = Palette::DarkBlue, .ForeColor = Palette::HighlightText,
               .Font = LabelFont{"MS Sans Serif", 13.5, 400, 204}};
    // Once visible, this shape covers those declared after it, while Shape11 and the labels stay
    // on top.
    Shape Shape16{.kind = ShapeKind::Oval, .Left = 2160, .Top = 1200, .Width = 1815, .Height = 1335,
                  .Visible = false, .FillStyle = Fill::Solid, .FillColor = Palette::Red,
                  .BorderColor = Palette::Red};
    Shape Shape15{.kind = ShapeKind::Oval, .Left = 1920, .Top = 1320, .Width = 1335, .Height = 1935,
                  .Visible = false, .FillStyle = Fill::Solid, .FillColor = Palette::Red,
                  .BorderColor = Palette::Red};
    Shape Shape14{.kind = ShapeKind::Circle, .Left = 2160, .Top = 960, .Width = 1815, .Height = 1815,
                  .Visible = false, .FillStyle = Fill::Solid, .FillColor = Palette::Red,
                  .BorderColor = Palette::Red};
    // With no BorderColor given, the outline takes the system's window text colour, not red.
    Shape Shape13{.kind = ShapeKind::Circle, .Left = 960, .Top = 960, .Width = 2775, .Height = 1815,
                  .Visible = false, .FillStyle = Fill::Solid, .FillColor = Palette::Red};
    Shape Shape12{.kind = ShapeKind::Circle, .Left = 3000, .Top = 1420, .Width = 360, .Height = 615,
                  .FillStyle = Fill::Solid, .FillColor = Palette::Red, .BorderColor = Palette::Red};
    // Fill defaults to Transparent, so only the outline is drawn and the shapes beneath show
    // through.
    Shape Shape10{.Left = 2780, .Top = 1150, .Width = 55, .Height = 135};
    Shape Shape9{.Left = 2700, .Top = 1320, .Width = 210, .Height = 45};
    Shape Shape8{.kind = ShapeKind::Circle, .Left = 2880, .Top = 1080, .Width = 95, .Height = 135,
                 .FillStyle = Fill::Solid, .FillColor = Palette::LightCyan};
    Shape Shape7{.kind = ShapeKind::Circle, .Left = 2640, .Top = 1080, .Width = 95, .Height = 135,
                 .FillStyle = Fill::Solid, .FillColor = Palette::LightCyan};
    // Starts 15 twips above Shape4's lower end at 3015 and covers that overlap, being higher in
    // the order.
    Shape Shape6{.Left = 2880, .Top = 3000, .Width = 165, .Height = 135,
                 .FillStyle = Fill::Solid, .FillColor = Palette::Red};
    Shape Shape5{.Left = 2520, .Top = 3000, .Width = 165, .Height = 135,
                 .FillStyle = Fill::Solid, .FillColor = Palette::Red};
    Shape Shape4{.Left = 2880, .Top = 2400, .Width = 135, .Height = 615,
                 .FillStyle = Fill::Solid, .FillColor = Palette::Black};
    Shape Shape3{.Left = 2520, .Top = 2400, .Width = 135, .Height = 615,
                 .FillStyle = Fill::Solid, .FillColor = Palette::Black};
    // The circle's side is 555, so it runs from 930 to 1485 down and overlaps Shape1's top by 45
    // twips.
    Shape Shape2{.kind = ShapeKind::Circle, .Left = 2520, .Top = 720, .Width = 555, .Height = 975,
                 .FillStyle = Fill::Solid, .FillColor = Palette::LightGrey};
    // At ratio 1.5 the dashes are 6 device pixels long with gaps of 3, and the line is 2 wide.
    Shape Shape1{.kind = ShapeKind::Oval, .Left = 2400, .Top = 1440, .Width = 735, .Height = 1095,
                 .FillStyle = Fill::Solid, .FillColor = Palette::Black, .BorderStyle = Border::Dash};

    // The visible label drawn on the device pixel under p, searched through
    // the stacking order; empty means the point belongs to the window. A label
    // takes exactly the pixels drawn for it at that resolution (deviceEdge).
    std::optional<Label Scene::*> labelAt(Point p, double devicePixelsPerTwip) const;
};

using Visual = std::variant<Shape Scene::*, Label Scene::*>;

// The drawn controls from the topmost to the bottommost; the renderer walks it
// backwards, hit-testing forwards.
inline constexpr std::array<Visual, 24> kStackingOrder = {
    &Scene::Label2, &Scene::Label1, &Scene::Lab6,   &Scene::Lab7,   &Scene::Lab5,   &Scene::Lab3,
    &Scene::Shape11, &Scene::Lab2,  &Scene::Lab1,   &Scene::Shape16, &Scene::Shape15, &Scene::Shape14,
    &Scene::Shape13, &Scene::Shape12, &Scene::Shape10, &Scene::Shape9, &Scene::Shape8, &Scene::Shape7,
    &Scene::Shape6, &Scene::Shape5, &Scene::Shape4, &Scene::Shape3, &Scene::Shape2, &Scene::Shape1,
};
