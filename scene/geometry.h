#pragma once

#include <cmath>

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

// The screen's pixels: the device's own, which at a scale factor above 1 are
// finer than the window's logical pixels. A control's edge in twips falls on
// the device pixel edge nearest to it, each edge rounded on its own, so
// neighbouring controls share edges exactly and a press on a pixel belongs to
// the control drawn there.
inline int deviceEdge(double twips, double devicePixelsPerTwip)
{
    return int(std::lround(twips * devicePixelsPerTwip));
}

// The columns [left, right) and rows [top, bottom) of device pixels drawn for
// a rectangle.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend constexpr bool operator==(const PixelRect &, const PixelRect &) = default;
};

inline PixelRect devicePixels(const Rect &r, double devicePixelsPerTwip)
{
    return {deviceEdge(r.Left, devicePixelsPerTwip), deviceEdge(r.Top, devicePixelsPerTwip),
            deviceEdge(double(r.Left) + double(r.Width), devicePixelsPerTwip),
            deviceEdge(double(r.Top) + double(r.Height), devicePixelsPerTwip)};
}

// The device pixel holding a point given in logical pixels. A pointer on
// device pixel n arrives as n / ratio, which times ratio may fall a hair
// short of n; the tolerance keeps it on n.
//
// `inset` is where the client area starts, in logical pixels, in a window
// buffer that also holds the window's frame (Qt's own title bar on Wayland).
// At a fractional ratio the client area may start half a device pixel into
// the buffer; its picture is then copied to the nearest whole pixel, halves
// up, so the pixel under the pointer is counted from there.
inline int devicePixelAt(double logical, double devicePixelRatio, double inset = 0)
{
    const int shownAt = int(std::floor(inset * devicePixelRatio + 0.5));
    return int(std::floor((logical + inset) * devicePixelRatio + 1e-6)) - shownAt;
}

// A device pixel's centre in twips, where a press on that pixel lands.
inline Point twipsAtPixelCentre(int x, int y, double devicePixelsPerTwip)
{
    return {float((x + 0.5) / devicePixelsPerTwip), float((y + 0.5) / devicePixelsPerTwip)};
}

// The smallest length of at least `logical` logical pixels that spans whole
// device pixels at the device pixel ratio, or `logical` itself if none does
// within 120 more (a Wayland compositor's fractional scales are n/120). A
// window of such a size is drawn 1:1 into the screen's pixels: at 1.5 a
// 335-pixel window would cover 502.5 screen pixels, which the compositor can
// only fill by resampling the window's 503-pixel picture.
inline int wholeScaledLength(int logical, double devicePixelRatio)
{
    for (int length = logical; length <= logical + 120; ++length) {
        const double scaled = length * devicePixelRatio;
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            return length;
    }
    return logical;
}

// The screen's resolution at 96 dots per inch and scale factor 1: 15 twips a pixel.
inline constexpr double kStandardPixelsPerTwip = 96.0 / 1440.0;
