#include "renderer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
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

// The scale of the device's own pixels. Shapes and label backs are placed in
// device pixels, so curves are as fine as the screen and every edge, rounded
// on its own, falls on a device pixel; the outline and the dashes keep their
// size in logical pixels.
struct DeviceGrid {
    double ratio;     // device pixels per logical pixel
    double k;         // device pixels per twip
    int lineWidth;    // one logical pixel, in whole device pixels
    int dashOn;
    int dashPeriod;

    DeviceGrid(double pixelsPerTwip, double devicePixelRatio)
        : ratio(devicePixelRatio),
          k(pixelsPerTwip * devicePixelRatio),
          lineWidth(std::max(1, int(std::lround(devicePixelRatio)))),
          dashOn(std::max(1, int(std::lround(kDashOn * devicePixelRatio)))),
          dashPeriod(std::max(dashOn + 1, int(std::lround(kDashPeriod * devicePixelRatio))))
    {
    }
};

// Paints in device pixels between construction and destruction: the
// painter's own scaling for the device is undone, any other transform kept.
class DevicePixels {
public:
    DevicePixels(QPainter &painter, double ratio) : painter_(painter)
    {
        painter_.save();
        if (ratio != 1)
            painter_.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * painter_.worldTransform());
    }
    ~DevicePixels() { painter_.restore(); }
    DevicePixels(const DevicePixels &) = delete;
    DevicePixels &operator=(const DevicePixels &) = delete;

private:
    QPainter &painter_;
};

// Everything a shape's pixels depend on: its box in device pixels (the
// circle's square centred in it), its styles and colours, and the outline's
// measures in device pixels.
struct ShapeLook {
    QRect box;
    bool ellipse = false;
    Fill fill = Fill::Transparent;
    Border border = Border::Transparent;
    QColor fillColour;
    QColor borderColour;
    int lineWidth = 1;
    int dashOn = kDashOn;
    int dashPeriod = kDashPeriod;

    bool operator==(const ShapeLook &) const = default;
};

ShapeLook lookOf(const Shape &shape, const QPalette &palette, const DeviceGrid &grid)
{
    double left = shape.Left, top = shape.Top, width = shape.Width, height = shape.Height;
    if (shape.kind == ShapeKind::Circle) {
        const double d = std::min(width, height);
        left += (width - d) / 2;
        top += (height - d) / 2;
        width = height = d;
    }
    return {pixelRect(left, top, width, height, grid.k), shape.kind != ShapeKind::Rectangle, shape.FillStyle,
            shape.BorderStyle, resolve(shape.FillColor, palette), resolve(shape.BorderColor, palette),
            grid.lineWidth, grid.dashOn, grid.dashPeriod};
}

// The pixels a shape covers: its box, or the ellipse inscribed in it.
QRegion regionOf(const ShapeLook &look)
{
    return look.ellipse ? QRegion(look.box, QRegion::Ellipse) : QRegion(look.box);
}

// A shape's pixels row by row. Rectangles and ellipses are convex, so each
// row is one run of pixels, [first, end), empty where first >= end.
struct Rows {
    struct Run {
        int first = 0;
        int end = 0;
        bool empty() const { return first >= end; }
    };
    int top = 0;
    std::vector<Run> runs;

    Run at(int y) const
    {
        return y >= top && y < top + int(runs.size()) ? runs[std::size_t(y - top)] : Run{};
    }
};

Rows rowsOf(const QRegion &region)
{
    const QRect bounds = region.boundingRect();
    Rows rows{bounds.top(), std::vector<Rows::Run>(std::size_t(bounds.height()))};
    for (const QRect &rect : region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            Rows::Run &run = rows.runs[std::size_t(y - rows.top)];
            run = run.empty() ? Rows::Run{rect.left(), rect.right() + 1}
                              : Rows::Run{std::min(run.first, rect.left()), std::max(run.end, rect.right() + 1)};
        }
    }
    return rows;
}

// The pixels lying at least `depth` pixels inside: those whose neighbours
// within that distance all belong to the shape. At depth 1 these are the
// pixels whose four neighbours belong to it.
Rows interiorOf(const Rows &shape, int depth)
{
    // How far the neighbourhood reaches sideways on the row dy away.
    std::vector<int> reach;
    for (int dy = -depth; dy <= depth; ++dy)
        reach.push_back(int(std::sqrt(double(depth * depth - dy * dy))));
    Rows inside{shape.top, std::vector<Rows::Run>(shape.runs.size())};
    for (int y = shape.top + depth; y < shape.top + int(shape.runs.size()) - depth; ++y) {
        Rows::Run run{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
        for (int dy = -depth; dy <= depth && !run.empty(); ++dy) {
            const Rows::Run row = shape.at(y + dy);
            const int sideways = reach[std::size_t(dy + depth)];
            run = {std::max(run.first, row.first + sideways), std::min(run.end, row.end - sideways)};
        }
        inside.runs[std::size_t(y - shape.top)] = run.empty() ? Rows::Run{} : run;
    }
    return inside;
}

// Fills runs given row by row from `top`, rows with the same run as one rectangle.
void fillRuns(QPainter &painter, int top, const std::vector<Rows::Run> &runs, const QColor &color)
{
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i + 1;
        while (j < runs.size() && runs[j].first == runs[i].first && runs[j].end == runs[i].end)
            ++j;
        if (!runs[i].empty())
            painter.fillRect(QRect(runs[i].first, top + int(i), runs[i].end - runs[i].first, int(j - i)), color);
        i = j;
    }
}

// The outline: on each row the shape's run less the interior's, a run on
// either side (or the whole run where the row has no interior).
void fillRing(QPainter &painter, const Rows &shape, const Rows &inside, const QColor &color)
{
    std::vector<Rows::Run> left(shape.runs.size()), right(shape.runs.size());
    for (std::size_t i = 0; i < shape.runs.size(); ++i) {
        const Rows::Run all = shape.runs[i], hole = inside.runs[i];
        left[i] = hole.empty() ? all : Rows::Run{all.first, hole.first};
        right[i] = hole.empty() ? Rows::Run{} : Rows::Run{hole.end, all.end};
    }
    fillRuns(painter, shape.top, left, color);
    fillRuns(painter, shape.top, right, color);
}

// A number that grows with the angle of (x, y) the way atan2 does, from -2
// to 2 over a turn, but cheaper: the angle measured along a diamond.
double pseudoAngle(double x, double y)
{
    if (x == 0 && y == 0)
        return 0;
    const double along = x / (std::abs(x) + std::abs(y));
    return y < 0 ? along - 1 : 1 - along;
}

// Pixels ordered by their angle around the centre.
std::vector<std::pair<double, QPoint>> byAngle(std::vector<QPoint> pixels, QPointF centre)
{
    std::vector<std::pair<double, QPoint>> sorted;
    sorted.reserve(pixels.size());
    for (const QPoint &p : pixels)
        sorted.emplace_back(pseudoAngle(p.x() + 0.5 - centre.x(), p.y() + 0.5 - centre.y()), p);
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return sorted;
}

// Single pixels, those side by side on a row joined into one rectangle.
void fillPixels(QPainter &painter, std::vector<QPoint> pixels, const QColor &color)
{
    std::sort(pixels.begin(), pixels.end(),
              [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i + 1;
        while (j < pixels.size() && pixels[j] == pixels[j - 1] + QPoint(1, 0))
            ++j;
        painter.fillRect(QRect(pixels[i], QSize(int(j - i), 1)), color);
        i = j;
    }
}

// The outline is a convex ring, so the pixels of its outermost layer sorted
// by angle around the centre follow it round; the dash pattern is counted
// along that order. A pixel deeper in a wider ring takes the dash of the
// outermost pixel nearest its angle, so every dash spans the ring's width.
void drawDashedRing(QPainter &painter, const QRegion &region, const Rows &shape, const Rows &inside,
                    const ShapeLook &look)
{
    // The outermost layer is walked in the region's own order, which settles
    // the order of pixels at the same angle.
    const QRegion outer = region - (region & region.translated(1, 0) & region.translated(-1, 0)
                                    & region.translated(0, 1) & region.translated(0, -1));
    std::vector<QPoint> outerPixels;
    for (const QRect &rect : outer)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                outerPixels.emplace_back(x, y);
    const QPointF centre = QRectF(outer.boundingRect()).center();
    const auto along = byAngle(std::move(outerPixels), centre);
    std::vector<double> angles;
    std::vector<bool> drawn;
    std::vector<QPoint> dashes;
    for (std::size_t i = 0; i < along.size(); ++i) {
        angles.push_back(along[i].first);
        drawn.push_back(int(i % look.dashPeriod) < look.dashOn);
        if (drawn.back())
            dashes.push_back(along[i].second);
    }
    if (look.lineWidth > 1 && !along.empty()) {
        const Rows belowOuter = interiorOf(shape, 1);
        std::vector<QPoint> deeper;
        for (std::size_t i = 0; i < shape.runs.size(); ++i) {
            const Rows::Run hole = inside.runs[i], under = belowOuter.runs[i];
            const int y = shape.top + int(i);
            for (const Rows::Run ring : {Rows::Run{under.first, hole.empty() ? under.end : hole.first},
                                         Rows::Run{hole.empty() ? under.end : hole.end, under.end}})
                for (int x = ring.first; x < ring.end; ++x)
                    deeper.emplace_back(x, y);
        }
        constexpr double kTurn = 4;
        std::size_t above = 0; // the first outermost pixel at or past the angle
        for (const auto &[angle, pixel] : byAngle(std::move(deeper), centre)) {
            while (above < angles.size() && angles[above] < angle)
                ++above;
            // The outermost pixels on either side, the ends of the order joining round the circle.
            const bool wrapsAfter = above == angles.size(), wrapsBefore = above == 0;
            const std::size_t after = wrapsAfter ? 0 : above;
            const std::size_t before = (wrapsBefore ? angles.size() : above) - 1;
            const double gapAfter = angles[after] + (wrapsAfter ? kTurn : 0) - angle;
            const double gapBefore = angle - angles[before] + (wrapsBefore ? kTurn : 0);
            if (drawn[gapAfter <= gapBefore ? after : before])
                dashes.push_back(pixel);
        }
    }
    fillPixels(painter, std::move(dashes), look.borderColour);
}

void paintShape(QPainter &painter, const ShapeLook &look)
{
    const QRegion region = regionOf(look);
    if (region.isEmpty())
        return;
    const Rows rows = rowsOf(region);
    // A solid outline in the fill's own colour (a glove, a flash) is one flat area.
    if (look.fill == Fill::Solid && look.border == Border::Solid && look.fillColour == look.borderColour) {
        fillRuns(painter, rows.top, rows.runs, look.fillColour);
        return;
    }
    // The outline takes the outermost pixels; a dash's gaps show what lies below.
    const bool outlined = look.border != Border::Transparent;
    const Rows inside = outlined ? interiorOf(rows, look.lineWidth) : rows;
    if (look.fill == Fill::Solid)
        fillRuns(painter, inside.top, inside.runs, look.fillColour);
    if (look.border == Border::Solid)
        fillRing(painter, rows, inside, look.borderColour);
    else if (look.border == Border::Dash)
        drawDashedRing(painter, region, rows, inside, look);
}

// A shape drawn once over a transparent image of its box: each pixel is left
// clear or holds the shape's colour, which drawing the image lays over the
// window exactly as filling with that colour would.
QImage spriteOf(const ShapeLook &look)
{
    if (look.box.isEmpty() || (look.fill == Fill::Transparent && look.border == Border::Transparent))
        return {};
    QImage sprite(look.box.size(), QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.translate(-look.box.topLeft());
    paintShape(painter, look);
    return sprite;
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

// A caption laid out once, as QPainter::drawText lays out text from a
// rectangle's top-left, and drawn from that layout until its text, its font,
// the device's dots per inch or the painter's direction changes.
class Caption {
public:
    void draw(QPainter &painter, const std::string &text, QPointF topLeft)
    {
        const int dpi = painter.device()->logicalDpiY();
        if (!layout_ || text != text_ || dpi != dpi_ || painter.font() != layout_->font()
            || painter.layoutDirection() != layout_->textOption().textDirection()) {
            text_ = text;
            dpi_ = dpi;
            layOut(QString::fromStdString(text), painter.font(), painter.layoutDirection());
        }
        // drawText stops adding lines past the rectangle's bottom; any laid out
        // here fall outside the clip.
        for (int i = 0; i < layout_->lineCount(); ++i)
            layout_->lineAt(i).draw(&painter, topLeft);
    }

private:
    void layOut(QString text, const QFont &font, Qt::LayoutDirection direction)
    {
        // drawText shows a carriage return or a tab as a space and breaks the line at a newline.
        text.replace(u'\r', u' ').replace(u'\t', u' ').replace(u'\n', QChar::LineSeparator);
        layout_ = std::make_unique<QTextLayout>(text, font);
        layout_->setCacheEnabled(true); // keeps the shaped glyphs for the next frames
        QTextOption option;
        option.setTextDirection(direction);
        layout_->setTextOption(option);
        // Lines start on whole pixels, the leading between them.
        const qreal leading = QFontMetricsF(font).leading();
        qreal y = -leading;
        layout_->beginLayout();
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            line.setLineWidth(0x01000000);
            y = std::ceil(y + leading);
            line.setPosition(QPointF(0, y));
            y += line.ascent() + line.descent();
        }
        layout_->endLayout();
    }

    std::string text_;
    int dpi_ = 0;
    std::unique_ptr<QTextLayout> layout_;
};

// The back is placed in device pixels like the shapes, so it meets them
// without a seam; the caption is laid out in the logical pixels of `logical`,
// which Qt renders at the device's resolution, and clipped to the back.
void paintLabel(QPainter &painter, const Label &label, Caption &caption, const QPalette &palette,
                const QFont &windowFont, const QTransform &logical, double pixelsPerTwip, const DeviceGrid &grid)
{
    const QRect back = pixelRect(label.Left, label.Top, label.Width, label.Height, grid.k);
    if (back.isEmpty())
        return;
    painter.fillRect(back, resolve(label.BackColor, palette));
    if (label.Caption.empty())
        return;
    painter.save();
    painter.setClipRect(back);
    painter.setWorldTransform(logical);
    painter.setFont(labelFont(label, windowFont, pixelsPerTwip));
    painter.setPen(resolve(label.ForeColor, palette));
    caption.draw(painter, label.Caption, QRectF(back).topLeft() / grid.ratio);
    painter.restore();
}

// The sprites of one shape's last few looks, the latest first: a look seen
// again costs one copy, and a shape keeps a bounded number.
class Sprites {
public:
    const QImage &of(const ShapeLook &look)
    {
        auto hit = std::find_if(sprites_.begin(), sprites_.end(), [&](const Sprite &s) { return s.look == look; });
        if (hit == sprites_.end()) {
            if (sprites_.size() == kLooks)
                sprites_.pop_back();
            hit = sprites_.insert(sprites_.end(), {look, spriteOf(look)});
        }
        std::rotate(sprites_.begin(), hit, hit + 1);
        return sprites_.front().image;
    }

private:
    // A shape takes a few places and styles over the game's cycle.
    static constexpr std::size_t kLooks = 8;
    struct Sprite {
        ShapeLook look;
        QImage image;
    };
    std::vector<Sprite> sprites_;
};

} // namespace

struct SceneRenderer::Cache {
    std::array<Sprites, kStackingOrder.size()> shapes;
    std::array<Caption, kStackingOrder.size()> captions;
};

SceneRenderer::SceneRenderer() : cache_(std::make_unique<Cache>()) { }
SceneRenderer::~SceneRenderer() = default;
SceneRenderer::SceneRenderer(SceneRenderer &&) noexcept = default;
SceneRenderer &SceneRenderer::operator=(SceneRenderer &&) noexcept = default;

int toPixels(double twips, double pixelsPerTwip) { return int(std::lround(twips * pixelsPerTwip)); }

void SceneRenderer::paint(QPainter &painter, const Scene &scene, const QPalette &palette, double pixelsPerTwip)
{
    if (!painter.isActive())
        return;
    const DeviceGrid grid(pixelsPerTwip, painter.device()->devicePixelRatioF());
    const QFont windowFont = painter.font();
    const QTransform logical = painter.worldTransform();
    const DevicePixels device(painter, grid.ratio);
    // The window's back covers every device pixel of its logical client area,
    // which at a fractional ratio may reach a little past the scene's edge.
    const QSize client(toPixels(Scene::ClientWidth, pixelsPerTwip), toPixels(Scene::ClientHeight, pixelsPerTwip));
    const QRect back = pixelRect(0, 0, Scene::ClientWidth, Scene::ClientHeight, grid.k)
                           .united(QRect(0, 0, int(std::ceil(client.width() * grid.ratio)),
                                         int(std::ceil(client.height() * grid.ratio))));
    painter.fillRect(back, resolve(Scene::BackColor, palette));
    for (std::size_t i = kStackingOrder.size(); i-- > 0;) {
        if (auto shape = std::get_if<Shape Scene::*>(&kStackingOrder[i])) {
            if (!(scene.**shape).Visible)
                continue;
            const ShapeLook look = lookOf(scene.**shape, palette, grid);
            if (const QImage &sprite = cache_->shapes[i].of(look); !sprite.isNull())
                painter.drawImage(look.box.topLeft(), sprite);
        } else if (const Label &label = scene.*std::get<Label Scene::*>(kStackingOrder[i]); label.Visible) {
            paintLabel(painter, label, cache_->captions[i], palette, windowFont, logical, pixelsPerTwip, grid);
        }
    }
}
