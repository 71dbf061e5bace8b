#pragma once

// Positions and sizes in twips (1/1440 inch) from the top-left of the
// window's client area.
struct Point {
    float x = 0;
    float y = 0;
};

struct Rect {
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;

    constexpr bool contains(Point p) const
    {
        return p.x >= Left && p.x < Left + Width && p.y >= Top && p.y < Top + Height;
    }
};

constexpr float kTwipsPerInch = 1440.0f;
