#include "renderer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <variant>

#include "geometry.h"
#include "scene.h"

namespace {

// A dashed outline runs 4 logical pixels drawn, 2 left out.
constexpr double kDashOn = 4;
constexpr double kDashOff = 2;

QColor resolve(Color color, const QPalette &palette)
{
    if (!color.system)
        return QColor(color.red, color.green, color.blue);
    switch (color.systemIndex) {
    case 0x05: return palette.color(QPalette::Base);
    case 0x0D: return palette.color(QPalette::Highlight);
    case SystemColor::HighlightText: return palette.color(QPalette::HighlightedText);
    case 0x0F: return palette.color(QPalette::Button);
    case 0x12: return palette.color(QPalette::ButtonText);
    case SystemColor::WindowText:
    default: return palette.color(QPalette::WindowText);
    }
}

QFont labelFont(const Label &label, const QFont &windowFont, double pixelsPerTwip)
{
    if (!label.Font)
        return windowFont;
    QFont font = windowFont;
    // DejaVu Sans stands in where the named face is missing; it has Cyrillic.
    font.setFamilies({QString::fromStdString(label.Font->face), QStringLiteral("DejaVu Sans")});
    constexpr double kTwipsPerPoint = 20;
    font.setPixelSize(std::max(1, int(std::lround(label.Font->pointSize * kTwipsPerPoint * pixelsPerTwip))));
    font.setWeight(QFont::Weight(label.Font->weight));
    font.setItalic(false);
    return font;
}

// A rectangle or the ellipse filling it. A shape's fill, its outline and the
// clip of its dashes are all filled as paths, by the one rasteriser that
// samples pixel centres, so where they share an edge they share its pixels.
// (drawEllipse takes its own road for a box of whole pixels, with other edge
// pixels than the path's.)
QPainterPath figure(const QRectF &box, bool ellipse)
{
    QPainterPath path;
    ellipse ? path.addEllipse(box) : path.addRect(box);
    return path;
}

// One frame's drawing, in the device's own pixels: the painter's scaling for
// the device is undone, so whole numbers are whole device pixels.
class Canvas {
public:
    Canvas(QPainter &painter, const QPalette &palette, double pixelsPerTwip)
        : painter_(painter),
          palette_(palette),
          pixelsPerTwip_(pixelsPerTwip),
          ratio_(painter.device()->devicePixelRatioF()),
          line_(std::max(1, int(std::lround(ratio_)))),
          logical_(painter.worldTransform()),
          windowFont_(painter.font())
    {
        painter_.save();
        painter_.scale(1 / ratio_, 1 / ratio_);
        painter_.setRenderHint(QPainter::Antialiasing, false);
    }
    ~Canvas() { painter_.restore(); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // The whole client area: at a fractional ratio its last device pixels
    // are only partly inside it.
    void drawBack(Color back)
    {
        const auto whole = [&](int twips) { return int(std::ceil(toPixels(twips, pixelsPerTwip_) * ratio_)); };
        painter_.fillRect(QRect(0, 0, whole(Scene::ClientWidth), whole(Scene::ClientHeight)), resolve(back, palette_));
    }

    void draw(const Shape &shape)
    {
        if (!shape.Visible)
            return;
        const QRect bounds = pixels(shape);
        const bool ellipse = shape.kind != ShapeKind::Rectangle;
        const bool outlined = shape.BorderStyle != Border::Transparent;
        const QRect inner = outlined ? bounds.adjusted(line_, line_, -line_, -line_) : bounds;
        const QPainterPath inside = figure(inner.isEmpty() ? QRect() : inner, ellipse);
        if (shape.FillStyle == Fill::Solid)
            painter_.fillPath(inside, resolve(shape.FillColor, palette_));
        if (!outlined)
            return;
        // The outline is what lies between the bounds and the inside (the
        // path fills odd-even), so outline and fill meet without a seam.
        QPainterPath ring = figure(bounds, ellipse);
        ring.addPath(inside);
        const QColor colour = resolve(shape.BorderColor, palette_);
        if (shape.BorderStyle == Border::Solid) {
            painter_.fillPath(ring, colour);
            return;
        }
        // A pen's stroke along an ellipse is no exact ring: its edges would
        // leave or overlap the fill's by a pixel here and there. So the dashes
        // come from a pen twice the outline's width, cut to the ring.
        const double width = 2 * line_;
        QPen dashes(colour, width, Qt::CustomDashLine, Qt::FlatCap);
        dashes.setDashPattern({kDashOn * ratio_ / width, kDashOff * ratio_ / width});
        painter_.save();
        painter_.setClipPath(ring, Qt::IntersectClip);
        painter_.strokePath(figure(QRectF(bounds).adjusted(line_ / 2.0, line_ / 2.0, -line_ / 2.0, -line_ / 2.0),
                                   ellipse),
                            dashes);
        painter_.restore();
    }

    // The caption is drawn in logical pixels, which Qt renders at the
    // device's resolution, from the back's top-left and cut to the back.
    void draw(const Label &label)
    {
        if (!label.Visible)
            return;
        const QRect back = pixels(label.bounds());
        painter_.fillRect(back, resolve(label.BackColor, palette_));
        if (label.Caption.empty() || back.isEmpty())
            return;
        painter_.save();
        painter_.setClipRect(back, Qt::IntersectClip);
        painter_.setWorldTransform(logical_);
        painter_.setFont(labelFont(label, windowFont_, pixelsPerTwip_));
        painter_.setPen(resolve(label.ForeColor, palette_));
        painter_.drawText(QRectF(QRectF(back).topLeft() / ratio_, QSizeF(back.size()) / ratio_),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(label.Caption));
        painter_.restore();
    }

private:
    // The device pixels drawn for a rectangle, as deviceEdge rounds them.
    QRect pixels(const Rect &twips) const
    {
        const PixelRect p = devicePixels(twips, pixelsPerTwip_ * ratio_);
        return QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1));
    }

    // A circle takes the largest square centred in its bounds.
    QRect pixels(const Shape &shape) const
    {
        if (shape.kind != ShapeKind::Circle)
            return pixels(Rect{shape.Left, shape.Top, shape.Width, shape.Height});
        const float side = std::min(shape.Width, shape.Height);
        return pixels(Rect{shape.Left + (shape.Width - side) / 2, shape.Top + (shape.Height - side) / 2, side, side});
    }

    QPainter &painter_;
    const QPalette &palette_;
    double pixelsPerTwip_;
    double ratio_;
    int line_; // one logical pixel in whole device pixels
    QTransform logical_;
    QFont windowFont_;
};

} // namespace

int toPixels(double twips, double pixelsPerTwip) { return deviceEdge(twips, pixelsPerTwip); }

void SceneRenderer::paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip) const
{
    if (!painter.isActive())
        return;
    Canvas canvas(painter, palette, pixelsPerTwip);
    canvas.drawBack(Scene::BackColor);
    for (auto visual = kStackingOrder.rbegin(); visual != kStackingOrder.rend(); ++visual)
        std::visit([&](auto control) { canvas.draw(scene.*control); }, *visual);
}
