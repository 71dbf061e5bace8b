#include "scene_drawing.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "scene.h"

namespace {

// A dashed outline runs 4 logical pixels drawn, 2 left out.
constexpr double kDashOn = 4;
constexpr double kDashOff = 2;
constexpr double kTwipsPerPoint = 20;

// A circle takes the largest square centred in its bounds.
Rect figureBounds(const Shape &shape)
{
    if (shape.kind != ShapeKind::Circle)
        return {shape.Left, shape.Top, shape.Width, shape.Height};
    const float side = std::min(shape.Width, shape.Height);
    return {shape.Left + (shape.Width - side) / 2, shape.Top + (shape.Height - side) / 2, side, side};
}

void draw(const Shape &shape, const FrameScale &scale, Canvas &canvas)
{
    if (!shape.Visible)
        return;
    ShapeDrawing drawing;
    drawing.figure = shape.kind == ShapeKind::Rectangle ? Figure::Rectangle : Figure::Ellipse;
    drawing.bounds = devicePixels(figureBounds(shape), scale.devicePixelsPerTwip());
    drawing.inside = drawing.bounds;
    if (shape.BorderStyle != Border::Transparent) {
        const int line = scale.lineWidth();
        const bool dashed = shape.BorderStyle == Border::Dash;
        drawing.outline = Outline{shape.BorderColor, line, dashed, dashed ? kDashOn * scale.ratio : 0,
                                  dashed ? kDashOff * scale.ratio : 0};
        const PixelRect &b = drawing.bounds;
        drawing.inside = {b.left + line, b.top + line, b.right - line, b.bottom - line};
        if (isEmpty(drawing.inside))
            drawing.inside = {};
    }
    if (shape.FillStyle == Fill::Solid && !isEmpty(drawing.inside))
        drawing.fill = shape.FillColor;
    canvas.drawShape(drawing);
}

void draw(const Label &label, const FrameScale &scale, Canvas &canvas)
{
    if (!label.Visible)
        return;
    const PixelRect back = devicePixels(label.bounds(), scale.devicePixelsPerTwip());
    canvas.fillRect(back, label.BackColor);
    if (label.Caption.empty() || isEmpty(back))
        return;
    CaptionFont font;
    if (label.Font)
        font = {label.Font->face,
                std::max(1, int(std::lround(label.Font->pointSize * kTwipsPerPoint * scale.pixelsPerTwip))),
                label.Font->weight};
    canvas.drawCaption({back, label.Caption, font, label.ForeColor});
}

} // namespace

int FrameScale::lineWidth() const { return std::max(1, int(std::lround(ratio))); }

PixelRect clientPixels(const FrameScale &scale)
{
    const auto whole = [&](int twips) {
        return int(std::ceil(deviceEdge(twips, scale.pixelsPerTwip) * scale.ratio));
    };
    return {0, 0, whole(Scene::ClientWidth), whole(Scene::ClientHeight)};
}

void drawScene(const Scene &scene, const FrameScale &scale, Canvas &canvas)
{
    drawScene(scene, scale, clientPixels(scale), canvas);
}

void drawScene(const Scene &scene, const FrameScale &scale, const PixelRect &client, Canvas &canvas)
{
    canvas.fillRect(client, Scene::BackColor);
    for (auto visual = kStackingOrder.rbegin(); visual != kStackingOrder.rend(); ++visual)
        std::visit([&](auto control) { draw(scene.*control, scale, canvas); }, *visual);
}
