#pragma once

#include <memory>

class QPainter;
class QPalette;
struct Scene;

// Pixels are the painter's logical pixels; pixelsPerTwip is the screen's
// logical dots per inch over 1440 (1/15 at 96 dpi). Every edge is rounded on
// its own, so neighbouring controls share edges exactly.
int toPixels(double twips, double pixelsPerTwip);

// Draws the client area: the window's BackColor, then every visible control
// from the bottommost to the topmost. System colours come from the palette.
// Shapes and label backs are rounded to the paint device's own pixels (its
// device pixel ratio times the logical ones), so curves stay fine on a dense
// screen; outlines and dashes keep their size in logical pixels.
//
// The renderer keeps what it drew: each shape's last few looks (place, size,
// styles and colours on the device) as images, and each caption's layout, so
// a control that looks as it did before costs one copy or one text draw. Any
// change to what a control shows draws it anew in the same frame.
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(SceneRenderer &&) noexcept;
    SceneRenderer &operator=(SceneRenderer &&) noexcept;

    void paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};
