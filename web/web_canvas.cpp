/*
 * Flattens each drawing call into an opcode and a run of doubles, appended to one buffer in call
 * order. The push order is itself the format, so the reader must change in step with it.
 */
#include "web_canvas.h"

#include <cstdint>

int WebCanvas::rgb(Color color)
{
    // Shifts bind tighter than |, so red 255, green 128, blue 0 gives 0xFF8000.
    if (!color.system)
        return color.red << 16 | color.green << 8 | color.blue;
    // White text on a highlight, black window text, as a default scheme.
    return color.systemIndex == SystemColor::HighlightText ? 0xFFFFFF : 0x000000;
}

void WebCanvas::put(const PixelRect &r) { ops_.insert(ops_.end(), {double(r.left), double(r.top), double(r.right), double(r.bottom)}); }

void WebCanvas::fillRect(const PixelRect &pixels, Color color)
{
    ops_.push_back(FillRect);
    put(pixels);
    ops_.push_back(rgb(color));
}

void WebCanvas::drawShape(const ShapeDrawing &shape)
{
    ops_.push_back(DrawShape);
    ops_.push_back(shape.figure == Figure::Ellipse ? 1 : 0);
    put(shape.bounds);
    put(shape.inside);
    // Black is 0, so a missing fill needs -1.
    ops_.push_back(shape.fill ? rgb(*shape.fill) : -1);
    // Both branches push five numbers, keeping every shape at 16 with its opcode, so the next
    // opcode is found.
    if (shape.outline)
        ops_.insert(ops_.end(), {double(rgb(shape.outline->color)), double(shape.outline->width),
                                 shape.outline->dashed ? 1.0 : 0.0, shape.outline->dashOn, shape.outline->dashOff});
    else
        ops_.insert(ops_.end(), {-1.0, 0.0, 0.0, 0.0, 0.0});
}

void WebCanvas::drawCaption(const CaptionDrawing &caption)
{
    ops_.push_back(DrawCaption);
    put(caption.back);
    // Doubles hold integers exactly up to 2^53, so a 32-bit wasm address survives.
    ops_.insert(ops_.end(), {double(reinterpret_cast<std::uintptr_t>(caption.text.data())), double(caption.text.size()),
                             double(reinterpret_cast<std::uintptr_t>(caption.font.face.data())),
                             double(caption.font.face.size()), double(caption.font.pixelSize),
                             double(caption.font.weight), double(rgb(caption.color))});
}
