#pragma once

#include <optional>
#include <string>

#include "color.h"
#include "geometry.h"

struct LabelFont {
    std::string face = {};
    double pointSize = 0;
    int weight = 400;
    int charset = 0;

    friend bool operator==(const LabelFont &, const LabelFont &) = default;
};

// A text label with an opaque back. Its caption (UTF-8) is drawn from the
// top-left corner and clipped to the rectangle. A visible label takes mouse
// input over its whole rectangle; a hidden one takes none.
struct Label {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    Color BackColor = {};
    Color ForeColor = {};
    std::string Caption = {};
    std::optional<LabelFont> Font = {}; // empty: the window's default font

    constexpr Rect bounds() const { return {float(Left), float(Top), float(Width), float(Height)}; }
    friend bool operator==(const Label &, const Label &) = default;
};
