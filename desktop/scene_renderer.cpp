#include "scene_renderer.h"

#include <algorithm>
#include <cmath>

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "scene/scene.h"
#include "scene/scene_drawing.h"

namespace {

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

// The pixels [left, right) × [top, bottom) as Qt's inclusive rectangle.
QRect pixels(const PixelRect &p) { return QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1)); }

// A rectangle or the ellipse filling it. A shape's fill, its outline and the
// clip of its dashes are all filled as paths, by the one rasteriser that
// samples pixel centres, so where they share an edge they share its pixels.
// (drawEllipse takes its own road for a box of whole pixels, with other edge
// pixels than the path's.)
QPainterPath figure(const QRectF &box, Figure kind)
{
    QPainterPath path;
    kind == Figure::Ellipse ? path.addEllipse(box) : path.addRect(box);
    return path;
}

// One frame's drawing, in the device's own pixels: the painter's scaling for
// the device is undone, so whole numbers are whole device pixels.
class PainterCanvas final : public Canvas {
public:
    PainterCanvas(QPainter &painter, const QPalette &palette)
        : painter_(painter),
          palette_(palette),
          ratio_(painter.device()->devicePixelRatioF()),
          logical_(painter.worldTransform()),
          windowFont_(painter.font())
    {
        painter_.save();
        painter_.scale(1 / ratio_, 1 / ratio_);
        painter_.setRenderHint(QPainter::Antialiasing, false);
    }
    ~PainterCanvas() override { painter_.restore(); }
    PainterCanvas(const PainterCanvas &) = delete;
    PainterCanvas &operator=(const PainterCanvas &) = delete;

    double ratio() const { return ratio_; }

    void fillRect(const PixelRect &area, Color color) override
    {
        painter_.fillRect(pixels(area), resolve(color, palette_));
    }

    void drawShape(const ShapeDrawing &shape) override
    {
        const QPainterPath inside = figure(isEmpty(shape.inside) ? QRect() : pixels(shape.inside), shape.figure);
        if (shape.fill)
            painter_.fillPath(inside, resolve(*shape.fill, palette_));
        if (!shape.outline)
            return;
        // The outline is what lies between the bounds and the inside (the
        // path fills odd-even), so outline and fill meet without a seam.
        const QRect bounds = pixels(shape.bounds);
        QPainterPath ring = figure(bounds, shape.figure);
        ring.addPath(inside);
        const QColor colour = resolve(shape.outline->color, palette_);
        if (!shape.outline->dashed) {
            painter_.fillPath(ring, colour);
            return;
        }
        // A pen's stroke along an ellipse is no exact ring: its edges would
        // leave or overlap the fill's by a pixel here and there. So the dashes
        // come from a pen twice the outline's width, cut to the ring.
        const int line = shape.outline->width;
        const double width = 2 * line;
        QPen dashes(colour, width, Qt::CustomDashLine, Qt::FlatCap);
        dashes.setDashPattern({shape.outline->dashOn / width, shape.outline->dashOff / width});
        painter_.save();
        painter_.setClipPath(ring, Qt::IntersectClip);
        painter_.strokePath(
            figure(QRectF(bounds).adjusted(line / 2.0, line / 2.0, -line / 2.0, -line / 2.0), shape.figure), dashes);
        painter_.restore();
    }

    // The caption is drawn in logical pixels, which Qt renders at the
    // device's resolution, from the back's top-left and cut to the back.
    void drawCaption(const CaptionDrawing &caption) override
    {
        const QRect back = pixels(caption.back);
        painter_.save();
        painter_.setClipRect(back, Qt::IntersectClip);
        painter_.setWorldTransform(logical_);
        painter_.setFont(font(caption.font));
        painter_.setPen(resolve(caption.color, palette_));
        painter_.drawText(QRectF(QRectF(back).topLeft() / ratio_, QSizeF(back.size()) / ratio_),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                          QString::fromUtf8(caption.text.data(), qsizetype(caption.text.size())));
        painter_.restore();
    }

private:
    QFont font(const CaptionFont &wanted) const
    {
        if (wanted.face.empty())
            return windowFont_;
        QFont font = windowFont_;
        // DejaVu Sans stands in where the named face is missing; it has Cyrillic.
        font.setFamilies({QString::fromUtf8(wanted.face.data(), qsizetype(wanted.face.size())),
                          QStringLiteral("DejaVu Sans")});
        font.setPixelSize(wanted.pixelSize);
        font.setWeight(QFont::Weight(wanted.weight));
        font.setItalic(false);
        return font;
    }

    QPainter &painter_;
    const QPalette &palette_;
    double ratio_;
    QTransform logical_;
    QFont windowFont_;
};

} // namespace

int toPixels(double twips, double pixelsPerTwip) { return deviceEdge(twips, pixelsPerTwip); }

void SceneRenderer::paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip) const
{
    if (!painter.isActive())
        return;
    PainterCanvas canvas(painter, palette);
    const FrameScale scale{pixelsPerTwip, canvas.ratio()};
    // The window may be larger than the scene (GameWindow's client area spans
    // whole device pixels): its back covers all of it.
    const QPaintDevice &device = *painter.device();
    const auto whole = [&](int logical) { return int(std::ceil(logical * scale.ratio - 1e-6)); };
    PixelRect client = clientPixels(scale);
    client.right = std::max(client.right, whole(device.width()));
    client.bottom = std::max(client.bottom, whole(device.height()));
    drawScene(scene, scale, client, canvas);
}
