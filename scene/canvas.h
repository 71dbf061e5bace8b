#pragma once

#include <optional>
#include <string_view>

#include "color.h"
#include "geometry.h"

// What a front-end draws the scene onto: a surface of device pixels, told
// exactly which pixels each part covers. The walk in scene_drawing.h decides
// every position, size and order; a canvas only paints, in its own toolkit.

enum class Figure { Rectangle, Ellipse };

// A shape's outline: `width` device pixels wide, lying inside the bounds.
// Dashed outlines run `dashOn` device pixels drawn, `dashOff` left out.
struct Outline {
    Color color = {};
    int width = 1;
    bool dashed = false;
    double dashOn = 0;
    double dashOff = 0;
};

// One visible shape: the rectangle or the ellipse filling `bounds`. The fill
// covers `inside` (the bounds less the outline; empty when the outline takes
// it all), the outline the ring between `bounds` and `inside`.
struct ShapeDrawing {
    Figure figure = Figure::Rectangle;
    PixelRect bounds = {};
    PixelRect inside = {};
    std::optional<Color> fill = {};
    std::optional<Outline> outline = {};
};

// A caption's font: the window's default, or a named face (a canvas adds
// faces of its own that have Cyrillic) at a size in logical pixels.
struct CaptionFont {
    std::string_view face = {}; // empty: the window's default font
    int pixelSize = 0;
    int weight = 400;
};

// Text drawn left-aligned from the top-left of `back`, cut to it.
struct CaptionDrawing {
    PixelRect back = {};
    std::string_view text = {}; // UTF-8
    CaptionFont font = {};
    Color color = {};
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // Exactly the pixels [left, right) × [top, bottom): the window's back and
    // the labels' backs.
    virtual void fillRect(const PixelRect &pixels, Color color) = 0;
    virtual void drawShape(const ShapeDrawing &shape) = 0;
    virtual void drawCaption(const CaptionDrawing &caption) = 0;
};

constexpr bool isEmpty(const PixelRect &r) { return r.right <= r.left || r.bottom <= r.top; }
constexpr bool overlap(const PixelRect &a, const PixelRect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
