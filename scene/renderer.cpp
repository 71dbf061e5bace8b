#include "renderer.h"

#include <QPainter>
#include <QPalette>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "scene.h"

namespace {

// A dashed outline runs 4 pixels drawn, 2 left out, like Qt's own dash line.
constexpr int kDashOn = 4;
constexpr int kDashPeriod = 6;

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

QRect pixelRect(double left, double top, double width, double height, double k)
{
    const int x0 = toPixels(left, k), y0 = toPixels(top, k);
    return QRect(QPoint(x0, y0), QPoint(toPixels(left + width, k) - 1, toPixels(top + height, k) - 1));
}

// The pixels a shape covers: its rectangle, or the ellipse inscribed in it.
QRegion shapeRegion(const Shape &shape, double k)
{
    if (shape.kind == ShapeKind::Rectangle)
        return QRegion(pixelRect(shape.Left, shape.Top, shape.Width, shape.Height, k));
    if (shape.kind == ShapeKind::Oval)
        return QRegion(pixelRect(shape.Left, shape.Top, shape.Width, shape.Height, k), QRegion::Ellipse);
    const double d = std::min(shape.Width, shape.Height);
    const double left = shape.Left + (shape.Width - d) / 2, top = shape.Top + (shape.Height - d) / 2;
    return QRegion(pixelRect(left, top, d, d, k), QRegion::Ellipse);
}

// The pixels of a region whose four neighbours all lie in it too.
QRegion interiorOf(const QRegion &region)
{
    return region & region.translated(1, 0) & region.translated(-1, 0) & region.translated(0, 1)
        & region.translated(0, -1);
}

void fillRegion(QPainter &painter, const QRegion &region, const QColor &color)
{
    for (const QRect &rect : region)
        painter.fillRect(rect, color);
}

// The outline is a convex ring, so its pixels sorted by angle around the
// centre follow it round; the dash pattern is counted along that order.
void drawDashedRing(QPainter &painter, const QRegion &ring, const QColor &color)
{
    const QPointF centre = QRectF(ring.boundingRect()).center();
    std::vector<std::pair<double, QPoint>> pixels;
    for (const QRect &rect : ring)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                pixels.emplace_back(std::atan2(y + 0.5 - centre.y(), x + 0.5 - centre.x()), QPoint(x, y));
    std::sort(pixels.begin(), pixels.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (int(i % kDashPeriod) < kDashOn)
            painter.fillRect(QRect(pixels[i].second, QSize(1, 1)), color);
}

void paintShape(QPainter &painter, const Shape &shape, const QPalette &palette, double k)
{
    const QRegion region = shapeRegion(shape, k);
    if (region.isEmpty())
        return;
    // The outline takes the outermost pixels; a dash's gaps show what lies below.
    const bool outlined = shape.BorderStyle != Border::Transparent;
    const QRegion inside = outlined ? interiorOf(region) : region;
    if (shape.FillStyle == Fill::Solid)
        fillRegion(painter, inside, resolve(shape.FillColor, palette));
    if (shape.BorderStyle == Border::Solid)
        fillRegion(painter, region - inside, resolve(shape.BorderColor, palette));
    else if (shape.BorderStyle == Border::Dash)
        drawDashedRing(painter, region - inside, resolve(shape.BorderColor, palette));
}

QFont labelFont(const Label &label, const QFont &windowFont, double k)
{
    if (!label.Font)
        return windowFont;
    QFont font = windowFont;
    // DejaVu Sans stands in where the named face is missing; it has Cyrillic.
    font.setFamilies({QString::fromStdString(label.Font->face), QStringLiteral("DejaVu Sans")});
    constexpr double kTwipsPerPoint = 20;
    font.setPixelSize(std::max(1, int(std::lround(label.Font->pointSize * kTwipsPerPoint * k))));
    font.setWeight(QFont::Weight(label.Font->weight));
    font.setItalic(false);
    return font;
}

void paintLabel(QPainter &painter, const Label &label, const QPalette &palette, const QFont &windowFont,
                double k)
{
    const QRect rect = pixelRect(label.Left, label.Top, label.Width, label.Height, k);
    if (rect.isEmpty())
        return;
    painter.fillRect(rect, resolve(label.BackColor, palette));
    if (label.Caption.empty())
        return;
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(labelFont(label, windowFont, k));
    painter.setPen(resolve(label.ForeColor, palette));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(label.Caption));
    painter.restore();
}

} // namespace

int toPixels(double twips, double pixelsPerTwip) { return int(std::lround(twips * pixelsPerTwip)); }

void paintScene(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip)
{
    const double k = pixelsPerTwip;
    const QFont windowFont = painter.font();
    painter.fillRect(pixelRect(0, 0, Scene::ClientWidth, Scene::ClientHeight, k),
                     resolve(Scene::BackColor, palette));
    for (auto it = kStackingOrder.rbegin(); it != kStackingOrder.rend(); ++it) {
        if (auto shape = std::get_if<Shape Scene::*>(&*it)) {
            if ((scene.**shape).Visible)
                paintShape(painter, scene.**shape, palette, k);
        } else if (const Label &label = scene.*std::get<Label Scene::*>(*it); label.Visible) {
            paintLabel(painter, label, palette, windowFont, k);
        }
    }
}
