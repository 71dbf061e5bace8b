/*
 * Turns a scene into canvas calls, for a whole frame or for just the pixels that changed. The draw
 * overloads place one control in device pixels and issue its calls, while the area overloads give
 * the pixels those calls may touch, so the two must agree or a partial repaint leaves stale
 * pixels. For a partial repaint, changedPixels compares two scenes and its rectangles go to the
 * drawScene overload that takes a region. No state is held between calls.
 */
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
    // Half the spare length goes on each side: 300 by 200 at Left 100 gives a side of 200 and a
    // left edge of 150.
    return {shape.Left + (shape.Width - side) / 2, shape.Top + (shape.Height - side) / 2, side, side};
}

void draw(const Shape &shape, const FrameScale &scale, Canvas &canvas)
{
    if (!shape.Visible)
        return;
    ShapeDrawing drawing;
    // Ovals and circles are both ellipses here; a circle differs only in the square bounds
    // figureBounds gives it.
    drawing.figure = shape.kind == ShapeKind::Rectangle ? Figure::Rectangle : Figure::Ellipse;
    drawing.bounds = devicePixels(figureBounds(shape), scale.devicePixelsPerTwip());
    drawing.inside = drawing.bounds;
    if (shape.BorderStyle != Border::Transparent) {
        const int line = scale.lineWidth();
        const bool dashed = shape.BorderStyle == Border::Dash;
        // Dash lengths scale with the ratio unrounded, while the line width is whole: at ratio 1.5
        // the line is 2 wide, with 6 drawn and 3 left out.
        drawing.outline = Outline{shape.BorderColor, line, dashed, dashed ? kDashOn * scale.ratio : 0,
                                  dashed ? kDashOff * scale.ratio : 0};
        const PixelRect &b = drawing.bounds;
        drawing.inside = {b.left + line, b.top + line, b.right - line, b.bottom - line};
        // An outline can use up a small figure: bounds 3 wide with a line of 2 would put the
        // inside's left edge at 2 and its right at 1.
        if (isEmpty(drawing.inside))
            drawing.inside = {};
    }
    // Without an outline the inside is still the full bounds, so the fill reaches the edge.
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
    // A label with no Font keeps CaptionFont's defaults. Otherwise the size is in logical pixels,
    // without the ratio, unlike the back: 12 points at 96 dpi is 240 twips, or 16.
    if (label.Font)
        font = {label.Font->face,
                std::max(1, int(std::lround(label.Font->pointSize * kTwipsPerPoint * scale.pixelsPerTwip))),
                label.Font->weight};
    canvas.drawCaption({back, label.Caption, font, label.ForeColor});
}

// The device pixels a control's drawing may touch: none while it is hidden.
// A shape's outline lies within its figure's bounds, and a caption is cut to
// its label's back; but a rasteriser may let a curve's antialiased edge
// spill a shade into the pixels around its bounds (Firefox's does;
// docs/notes/page-ticks.md), so an ellipse takes a pixel more on each side.
PixelRect area(const Shape &shape, const FrameScale &scale)
{
    if (!shape.Visible)
        return {};
    const PixelRect bounds = devicePixels(figureBounds(shape), scale.devicePixelsPerTwip());
    if (shape.kind == ShapeKind::Rectangle)
        return bounds;
    return {bounds.left - 1, bounds.top - 1, bounds.right + 1, bounds.bottom + 1};
}

PixelRect area(const Label &label, const FrameScale &scale)
{
    return label.Visible ? devicePixels(label.bounds(), scale.devicePixelsPerTwip()) : PixelRect{};
}

PixelRect intersection(const PixelRect &a, const PixelRect &b)
{
    // Rectangles that don't meet give crossed edges, e.g. columns 0 to 4 and 6 to 9 give left 6
    // and right 4, so callers test isEmpty before using the result.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

} // namespace

int FrameScale::lineWidth() const { return std::max(1, int(std::lround(ratio))); }

PixelRect clientPixels(const FrameScale &scale)
{
    const auto whole = [&](int twips) {
        // The length is scaled to logical pixels first and the ratio applied after: 301 logical
        // pixels at 1.5 are 451.5, rounded up to 452.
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
    // kStackingOrder lists the topmost control first, so it is walked backwards for later draws to
    // cover earlier ones.
    for (auto visual = kStackingOrder.rbegin(); visual != kStackingOrder.rend(); ++visual)
        std::visit([&](auto control) { draw(scene.*control, scale, canvas); }, *visual);
}

void drawScene(const Scene &scene, const FrameScale &scale, const PixelRect &client,
               std::span<const PixelRect> region, Canvas &canvas)
{
    std::vector<PixelRect> inside;
    for (const PixelRect &r : region)
        if (const PixelRect cut = intersection(r, client); !isEmpty(cut))
            inside.push_back(cut);
    const auto reaches = [&](const PixelRect &pixels) {
        return std::any_of(inside.begin(), inside.end(), [&](const PixelRect &r) { return overlap(r, pixels); });
    };
    const auto holds = [&](const PixelRect &pixels) {
        return std::any_of(inside.begin(), inside.end(), [&](const PixelRect &r) {
            return r.left <= pixels.left && r.top <= pixels.top && pixels.right <= r.right && pixels.bottom <= r.bottom;
        });
    };
    // The region grows by the whole of each control that reaches into it, so
    // that every control repainted is drawn whole and nothing need be clipped:
    // a rasteriser may blend a clipped curve's edge a shade otherwise
    // (Chromium's does).
    for (bool grown = !inside.empty(); grown;) {
        // One pass isn't enough: a control added late in the order may reach one already passed
        // over. If A changed, A overlaps B and B overlaps C, then C must be repainted too. The
        // loop ends because a control's rectangle, once added, is held from then on.
        grown = false;
        for (const Visual &visual : kStackingOrder)
            std::visit(
                [&](auto control) {
                    const PixelRect pixels = intersection(area(scene.*control, scale), client);
                    if (!isEmpty(pixels) && reaches(pixels) && !holds(pixels)) {
                        inside.push_back(pixels);
                        grown = true;
                    }
                },
                visual);
    }
    // All the backs go down before any control is drawn, since these rectangles may overlap and a
    // later fill would wipe out a finished control.
    for (const PixelRect &r : inside)
        canvas.fillRect(r, Scene::BackColor);
    for (auto visual = kStackingOrder.rbegin(); visual != kStackingOrder.rend(); ++visual)
        std::visit(
            [&](auto control) {
                if (reaches(area(scene.*control, scale)))
                    draw(scene.*control, scale, canvas);
            },
            *visual);
}

std::vector<PixelRect> changedPixels(const Scene &before, const Scene &after, const FrameScale &scale)
{
    std::vector<PixelRect> region;
    for (const Visual &visual : kStackingOrder)
        std::visit(
            [&](auto control) {
                const auto &was = before.*control;
                const auto &is = after.*control;
                // Equality covers every field, so a hidden control with a new colour would count
                // as changed without the visibility test.
                if ((!was.Visible && !is.Visible) || was == is)
                    return;
                const PixelRect old = area(was, scale), now = area(is, scale);
                if (!isEmpty(old))
                    region.push_back(old);
                // A control recoloured in place gives one rectangle, a moved one gives two, and
                // one just hidden gives only its old place, which must be cleared.
                if (!isEmpty(now) && !(now == old))
                    region.push_back(now);
            },
            visual);
    return region;
}
