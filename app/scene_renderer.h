#pragma once

class QPainter;
class QPalette;
struct Scene;

// Where an edge at `twips` falls, in whole pixels of pixelsPerTwip each:
// round(twips * pixelsPerTwip), a half rounding up, as deviceEdge in
// geometry.h. The renderer places every edge it draws so in device pixels
// (pixelsPerTwip times the device pixel ratio), each edge rounded on its own:
// a label's back covers the device pixels devicePixels(bounds) names, the
// very pixels the hit test gives the label, and a shape's bounds (a circle's
// centred square) are placed the same way, so neighbours share edges exactly.
// At ratio 1.5 and 96 dpi many edges fall on a half: Lab5's right edge, 3075
// twips, is 307.5 device pixels and rounds to 308.
int toPixels(double twips, double pixelsPerTwip);

// Draws the client area: the window's BackColor, then every visible control
// from the bottommost to the topmost, with flat colours and no antialiasing
// outside the captions. System colours come from the palette, the default
// font from the painter. Shapes and label backs are placed in device pixels,
// so curves are as fine as the screen; an outline is one logical pixel wide
// (the device pixel ratio rounded, at least one) and lies inside the bounds.
// Nothing is kept between frames.
class SceneRenderer {
public:
    void paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip) const;
};
