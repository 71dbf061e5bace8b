#pragma once

#include <vector>

#include "scene/canvas.h"

// The page's canvas: collects a frame's drawing calls as numbers, so the
// whole frame crosses to JavaScript at once, where the page's script paints
// it onto the 2D canvas (script/painter.js). Captions and font faces are passed
// as addresses into the wasm memory, valid until the scene next changes.
//
// Each call is an opcode followed by its numbers:
//   0 fill rectangle: left, top, right, bottom, colour
//   1 shape: figure (0 rectangle, 1 ellipse), bounds (4), inside (4),
//     fill colour (-1 none), outline colour (-1 none), outline width,
//     dashed (0/1), dash on, dash off
//   2 caption: back (4), text address, text length, face address, face
//     length (0: the page's default font), pixel size (logical), weight, colour
// Colours are 0xRRGGBB, system colours resolved as a default colour scheme
// has them.
class WebCanvas final : public Canvas {
public:
    enum Op { FillRect = 0, DrawShape = 1, DrawCaption = 2 };

    void clear() { ops_.clear(); }
    const std::vector<double> &ops() const { return ops_; }

    void fillRect(const PixelRect &pixels, Color color) override;
    void drawShape(const ShapeDrawing &shape) override;
    void drawCaption(const CaptionDrawing &caption) override;

    static int rgb(Color color);

private:
    void put(const PixelRect &r);

    std::vector<double> ops_;
};
