#pragma once

class QPainter;
class QPalette;
struct Scene;

// Where an edge at `twips` falls, in whole pixels of pixelsPerTwip each: the
// nearest pixel boundary, round(twips * pixelsPerTwip), a half rounding up.
// Every edge the renderer draws (a label's back, a shape's bounds, a circle's
// centred square) is placed so in device pixels, with pixelsPerTwip times the
// device pixel ratio, each edge rounded on its own: neighbours share edges
// exactly, and a label is drawn on the columns [toPixels(Left),
// toPixels(Left + Width)) and rows [toPixels(Top), toPixels(Top + Height)),
// the pixels that take its presses. At ratio 1.5 and 96 dpi many label edges
// fall on a half, e.g. Lab5's right edge, 3075 twips = 307.5 device pixels.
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
