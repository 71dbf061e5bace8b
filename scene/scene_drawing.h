#pragma once

#include <span>
#include <vector>

#include "canvas.h"

struct Scene;

// The scale a frame is drawn at: logical pixels per twip (the screen's dots
// per inch / 1440) and the device pixel ratio (device pixels per logical
// pixel: 1, 1.5, 2, ...).
struct FrameScale {
    double pixelsPerTwip = kStandardPixelsPerTwip;
    double ratio = 1;

    double devicePixelsPerTwip() const { return pixelsPerTwip * ratio; }
    // An outline is one logical pixel wide in whole device pixels, at least one.
    int lineWidth() const;
};

// Draws one frame onto the canvas: the window's back, then every visible
// control from the bottommost to the topmost. Every edge is placed in device
// pixels with deviceEdge, each on its own, so neighbours share edges exactly
// and a label's back covers the very pixels the hit test gives the label
// (Scene::labelAt). A circle takes the largest square centred in its bounds.
// At ratio 1.5 and 96 dpi many edges fall on a half: Lab5's right edge, 3075
// twips, is 307.5 device pixels and rounds to 308.
void drawScene(const Scene &scene, const FrameScale &scale, Canvas &canvas);
// The same in a client area of `client` device pixels, larger than the
// scene's (see wholeScaledLength): the scene stays at the top-left and the
// spare columns and rows show the back.
void drawScene(const Scene &scene, const FrameScale &scale, const PixelRect &client, Canvas &canvas);

// Repaints only the pixels of `region` (rectangles that may overlap, as
// changedPixels gives them), cut to the client area, and of the controls
// that reach into them: first the back over all of those, then each such
// control whole, bottommost first. Each pixel repainted comes out as a whole
// frame has it; the rest are not touched.
void drawScene(const Scene &scene, const FrameScale &scale, const PixelRect &client,
               std::span<const PixelRect> region, Canvas &canvas);

// The device pixels where a frame of `after` may differ from one of
// `before`, both at `scale`: the old and the new place of each control
// drawn otherwise, an ellipse's with a pixel around it for the shade its
// antialiased edge may spill. A control hidden in both draws nothing,
// however else it changed. Empty when the two frames are the same.
std::vector<PixelRect> changedPixels(const Scene &before, const Scene &after, const FrameScale &scale);

// The device pixels the window's back covers: the whole client area, so at a
// fractional ratio its last, partly covered pixels too.
PixelRect clientPixels(const FrameScale &scale);
