#pragma once

class QPainter;
class QPalette;
struct Scene;

// Where an edge at `twips` falls, in whole pixels of pixelsPerTwip each:
// deviceEdge in scene/geometry.h.
int toPixels(double twips, double pixelsPerTwip);

// Draws the client area with QPainter, as the walk in scene/scene_drawing.h
// lays it out: flat colours and no antialiasing outside the captions. System
// colours come from the palette, the default font from the painter. Shapes
// and label backs are placed in device pixels, so curves are as fine as the
// screen. Nothing is kept between frames.
class SceneRenderer {
public:
    void paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip) const;
};
