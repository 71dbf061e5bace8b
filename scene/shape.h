#pragma once

#include "color.h"

enum class ShapeKind { Rectangle = 0, Oval = 2, Circle = 3 };
// The values are the design's FillStyle and BorderStyle numbers.
enum class Fill { Solid = 0, Transparent = 1 };
enum class Border { Transparent = 0, Solid = 1, Dash = 2 };

// A flat shape. Shapes never take mouse input, and their back colour is never
// drawn, so neither is modelled.
struct Shape {
    ShapeKind kind = ShapeKind::Rectangle;
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
    bool Visible = true;
    Fill FillStyle = Fill::Transparent;
    Color FillColor = {};
    Border BorderStyle = Border::Solid;
    Color BorderColor = Color::fromBgr(0x80000000u | SystemColor::WindowText);

    friend bool operator==(const Shape &, const Shape &) = default;
};
