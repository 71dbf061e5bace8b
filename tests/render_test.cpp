#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/scene_renderer.h"
#include "scene/scene.h"

namespace {

constexpr double kPixelsPerTwip = 1.0 / 15; // 96 dpi
constexpr QRgb kDarkBlue = 0xFF0000C0;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kLightGrey = 0xFFE0E0E0;
constexpr QRgb kLightCyan = 0xFFC0FFFF;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kMagenta = 0xFFFF00FF;

QPalette defaultScheme()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The window drawn into an image with the given device pixel ratio.
QImage render(SceneRenderer &renderer, const Scene &scene, double ratio, const QPalette &palette,
             const QFont &windowFont = QFont())
{
    QImage image(int(std::ceil(335 * ratio)), int(std::ceil(239 * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(kMagenta); // anything left unpainted shows
    QPainter painter(&image);
    painter.setFont(windowFont);
    renderer.paint(painter, scene, palette, kPixelsPerTwip);
    return image;
}

// The same by a renderer that has drawn nothing before.
QImage render(const Scene &scene, double ratio = 1, const QPalette &palette = defaultScheme())
{
    SceneRenderer fresh;
    return render(fresh, scene, ratio, palette);
}

struct Twips {
    double x;
    double y;
};

// The image's own pixel under a point.
QPoint devicePixel(const QImage &image, Twips p)
{
    const double k = kPixelsPerTwip * image.devicePixelRatio();
    return QPoint(int(p.x * k), int(p.y * k));
}

QRgb colourAt(const QImage &image, Twips p) { return image.pixel(devicePixel(image, p)); }

std::string hex(QRgb rgb) { return QColor(rgb).name().toStdString(); }

void paintGreen(Shape &shape) { shape.FillColor = Color::fromBgr(0x0000FF00); }

// A scene in which only the given shape is visible.
Scene only(Shape Scene::*kept)
{
    Scene scene;
    for (const Visual &visual : kStackingOrder) {
        if (auto shape = std::get_if<Shape Scene::*>(&visual))
            (scene.**shape).Visible = *shape == kept;
        else
            (scene.*std::get<Label Scene::*>(visual)).Visible = false;
    }
    return scene;
}

// Screens with more device pixels than logical ones: the image's size, and
// the outline's width in device pixels (one logical pixel, rounded).
struct Density {
    double ratio;
    QSize size;
    int outline;
};
const std::vector<Density> kDensities = {
    {2, {670, 478}, 2},
    {1.5, {503, 359}, 2},
};
const std::vector<Density> kEveryDensity = {{1, {335, 239}, 1}, kDensities[0], kDensities[1]};

// Points of the boxer at rest, away from every other part.
struct RestProbe {
    const char *part;
    Twips at;
    QRgb colour;
};
const std::vector<RestProbe> kRestProbes = {
    {"window background", {500, 3000}, kDarkBlue},
    {"head (Shape2), forehead", {2797, 1000}, kLightGrey},
    {"torso (Shape1)", {2767, 2100}, kBlack},
    {"glove on the left (Shape11)", {2407, 1747}, kRed},
    {"glove on the right (Shape12)", {3180, 1727}, kRed},
    {"eye on the left (Shape7)", {2687, 1147}, kLightCyan},
    {"eye on the right (Shape8)", {2927, 1147}, kLightCyan},
    {"leg on the left (Shape3)", {2587, 2700}, kBlack},
    {"leg on the right (Shape4)", {2947, 2700}, kBlack},
    {"foot on the left (Shape5)", {2602, 3067}, kRed},
    {"foot on the right (Shape6)", {2962, 3067}, kRed},
    {"inside the nose (Shape10, no fill)", {2807, 1217}, kLightGrey},
    {"mouth's top edge (Shape9)", {2805, 1322}, kBlack},
    {"mouth's left end (Shape9)", {2702, 1342}, kBlack},
};

// Each hidden target or flash, at a point where the boxer at rest shows
// another colour than the one it would cover the point with.
struct HiddenProbe {
    const char *name;
    std::function<void(Scene &)> show;
    Twips at;
    QRgb atRest;
};
const std::vector<HiddenProbe> kHiddenProbes = {
    {"Lab6", [](Scene &s) { s.Lab6.Visible = true; }, {2660, 1850}, kBlack},
    {"Lab5", [](Scene &s) { s.Lab5.Visible = true; }, {2977, 1717}, kBlack},
    {"Lab7", [](Scene &s) { s.Lab7.Visible = true; }, {3082, 2667}, kDarkBlue},
    {"Lab3", [](Scene &s) { s.Lab3.Visible = true; }, {2600, 3200}, kDarkBlue},
    {"Shape13", [](Scene &s) { s.Shape13.Visible = true; }, {1600, 1867}, kDarkBlue},
    {"Shape14", [](Scene &s) { s.Shape14.Visible = true; }, {3700, 1867}, kDarkBlue},
    {"Shape15", [](Scene &s) { s.Shape15.Visible = true; }, {2000, 2287}, kDarkBlue},
    {"Shape16", [](Scene &s) { s.Shape16.Visible = true; }, {3800, 1867}, kDarkBlue},
};

struct StackingCase {
    const char *rule;
    std::function<void(Scene &)> setUp;
    Twips at;
    QRgb colour;
};
// Gloves are turned green so that red can only come from what lies over them.
const std::vector<StackingCase> kStacking = {
    {"a target lies over a glove",
     [](Scene &s) { paintGreen(s.Shape12); s.Lab5.Visible = true; }, {3040, 1720}, kRed},
    {"Shape11 lies over the flashes",
     [](Scene &s) {
         paintGreen(s.Shape11);
         s.Shape13.Visible = s.Shape14.Visible = s.Shape15.Visible = s.Shape16.Visible = true;
     },
     {2407, 1747}, kGreen},
    {"Shape12 lies under the flashes",
     [](Scene &s) {
         paintGreen(s.Shape12);
         s.Shape14.Visible = true;
     },
     {3180, 1727}, kRed},
    {"a target lies over a flash",
     [](Scene &s) {
         s.Shape15.Visible = true;
         s.Shape15.FillColor = Color::fromBgr(0x0000FF00);
         s.Lab3.Visible = true;
     },
     {2600, 3100}, kRed},
    {"the head lies over the torso", [](Scene &) { }, {2797, 1450}, kLightGrey},
};

class Rendering : public ::testing::Test {
protected:
    Scene scene;
};

// The boxer at rest is drawn in its own colours on the dark-blue window.
TEST_F(Rendering, boxerAtRestShowsItsColours)
{
    const QImage image = render(scene);
    for (const RestProbe &probe : kRestProbes)
        EXPECT_EQ(hex(colourAt(image, probe.at)), hex(probe.colour)) << probe.part;
}

// Hidden targets and flashes draw nothing; made visible, each covers its probe in red.
TEST_F(Rendering, targetsAndFlashesShowOnlyWhenVisible)
{
    const QImage atRest = render(scene);
    for (const HiddenProbe &probe : kHiddenProbes) {
        EXPECT_EQ(hex(colourAt(atRest, probe.at)), hex(probe.atRest)) << probe.name << " hidden";
        Scene shown;
        probe.show(shown);
        EXPECT_EQ(hex(colourAt(render(shown), probe.at)), hex(kRed)) << probe.name << " shown";
    }
}

// A blocked flash (no fill, no outline) that is made visible leaves every pixel as it was.
TEST_F(Rendering, blockedFlashShownDrawsNothing)
{
    const QImage atRest = render(scene);
    for (Shape Scene::*flash : {&Scene::Shape13, &Scene::Shape14, &Scene::Shape15, &Scene::Shape16}) {
        Scene blocked;
        Shape &shape = blocked.*flash;
        shape.Visible = true;
        shape.FillStyle = Fill::Transparent;
        shape.BorderStyle = Border::Transparent;
        EXPECT_TRUE(render(blocked) == atRest);
    }
}

// Shape13 is the largest circle centred in its 2775x1815 box: 1815 across, not an ellipse.
TEST_F(Rendering, circleIsCentredInItsBoxWithTheSmallerSide)
{
    const QImage image = render(only(&Scene::Shape13));
    const int row = int((960 + 1815 / 2.0) * kPixelsPerTwip);
    int first = -1, last = -1;
    for (int x = 960 / 15; x < (960 + 2775) / 15; ++x) {
        if (image.pixel(x, row) != kDarkBlue) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // The box runs from pixel 64 to 249; the circle from 96 to 216.
    EXPECT_NEAR(first, 96, 1);
    EXPECT_NEAR(last, 216, 1);
    EXPECT_EQ(hex(colourAt(image, {1100, 1867})), hex(kDarkBlue)) << "in the box, left of the circle";
    EXPECT_EQ(hex(colourAt(image, {3600, 1867})), hex(kDarkBlue)) << "in the box, right of the circle";
    EXPECT_EQ(hex(colourAt(image, {1000, 1000})), hex(kDarkBlue)) << "in the box's corner";
    EXPECT_EQ(hex(colourAt(image, {1520, 1867})), hex(kRed)) << "just inside the circle";
    // Height: the circle fills the box from top to bottom.
    EXPECT_EQ(hex(colourAt(image, {2347, 1000})), hex(kRed)) << "near the box's top";
}

// The torso's dashed outline: along its edge, outline pixels alternate with
// gaps that show the window behind, while the solid fill stays inside. On a
// denser screen each dash and each gap spans the outline's whole width.
TEST_F(Rendering, torsoOutlineIsDashed)
{
    const Scene alone = only(&Scene::Shape1);
    // The edge pixels are those a solid yellow outline around no fill paints.
    Scene ring = alone;
    ring.Shape1.BorderStyle = Border::Solid;
    ring.Shape1.FillStyle = Fill::Transparent;
    ring.Shape1.BorderColor = Color::fromBgr(0x0000FFFF);
    Scene solid = alone;
    solid.Shape1.BorderStyle = Border::Solid;
    for (const double ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const QImage edge = render(ring, ratio);
        const QImage solidOutline = render(solid, ratio);
        const QImage dashed = render(alone, ratio);

        int drawn = 0, gaps = 0, changes = 0, wholeDashes = 0, wholeGaps = 0;
        bool previous = false;
        for (int y = 0; y < edge.height(); ++y) {
            for (int x = 0; x < edge.width(); ++x) {
                if (edge.pixel(x, y) != 0xFFFFFF00) {
                    EXPECT_EQ(dashed.pixel(x, y), solidOutline.pixel(x, y)) << "off the edge at " << x << "," << y;
                    continue;
                }
                const QRgb pixel = dashed.pixel(x, y);
                ASSERT_TRUE(pixel == kBlack || pixel == kDarkBlue) << hex(pixel) << " at " << x << "," << y;
                (pixel == kBlack ? drawn : gaps)++;
            }
        }
        // Down the torso's left side, where the edge is one logical pixel a row.
        const int first = int(125 * ratio), last = int(140 * ratio);
        for (int y = first; y < last; ++y) {
            int x = 0;
            while (x < edge.width() && edge.pixel(x, y) != 0xFFFFFF00)
                ++x;
            ASSERT_LT(x, edge.width()) << "no edge on row " << y;
            const bool isDash = dashed.pixel(x, y) == kBlack;
            changes += y > first && isDash != previous;
            previous = isDash;
            int same = 0, across = 0;
            for (; edge.pixel(x, y) == 0xFFFFFF00; ++x, ++across)
                same += (dashed.pixel(x, y) == kBlack) == isDash;
            (isDash ? wholeDashes : wholeGaps) += same == across;
        }
        EXPECT_GT(gaps, drawn / 4) << "too few gaps for a dashed line";
        EXPECT_GT(drawn, gaps) << "too few dashes";
        EXPECT_GE(changes, 3) << "dashes and gaps do not alternate along the side";
        EXPECT_GT(wholeDashes, (last - first) / 3) << "dashes do not span the outline";
        EXPECT_GT(wholeGaps, 0) << "no gap spans the outline";
    }
}

// Stacking order: a control earlier in the order is drawn over a later one.
TEST_F(Rendering, controlsStackInOrder)
{
    for (const StackingCase &c : kStacking) {
        Scene stacked;
        c.setUp(stacked);
        EXPECT_EQ(hex(colourAt(render(stacked), c.at)), hex(c.colour)) << c.rule;
    }
}

// Default borders and HighlightText captions take the palette's colours at draw time.
TEST_F(Rendering, systemColoursComeFromThePalette)
{
    QPalette palette = defaultScheme();
    palette.setColor(QPalette::WindowText, QColor(kMagenta));
    palette.setColor(QPalette::HighlightedText, QColor(kGreen));
    scene.Lab1.Caption = "20";
    const QImage image = render(scene, 1, palette);
    // The nose (Shape10) has a default outline and no fill.
    EXPECT_EQ(hex(image.pixel(185, 80)), hex(kMagenta)) << "nose outline";
    int green = 0;
    for (int y = 8; y < 33; ++y)
        for (int x = 16; x < 49; ++x)
            green += image.pixel(x, y) == kGreen;
    EXPECT_GT(green, 10) << "Lab1's caption is not in the highlight-text colour";
}

// A caption is drawn from its label's top-left and never beyond its rectangle.
TEST_F(Rendering, captionStartsTopLeftAndIsClippedToItsLabel)
{
    const QRect label(296, 48, 33, 25); // Lab2
    // Caption pixels are yellow or blends of yellow and the dark-blue back.
    const auto captionPixels = [&](const char *caption) {
        Scene s;
        s.Lab2.Caption = caption;
        const QImage image = render(s);
        std::vector<QPoint> pixels;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 60 && c.green() > 60 && c.blue() < c.red())
                    pixels.emplace_back(x, y);
            }
        }
        return pixels;
    };
    const auto longCaption = captionPixels("ИДИ в болницу");
    EXPECT_GT(longCaption.size(), 20u);
    for (const QPoint &p : longCaption)
        EXPECT_TRUE(label.contains(p)) << "caption pixel outside the label at " << p.x() << "," << p.y();
    const auto shortCaption = captionPixels("0");
    EXPECT_GT(shortCaption.size(), 5u);
    for (const QPoint &p : shortCaption)
        EXPECT_TRUE(p.x() < label.left() + 12 && p.y() < label.top() + 20)
            << "\"0\" drawn away from the top-left at " << p.x() << "," << p.y();
}

// The colours of the boxer at rest; anything else is a blend or a gap.
const std::set<QRgb> kRestColours = {kDarkBlue, kBlack, kRed, kLightGrey, kLightCyan};

// On a denser screen the window is covered edge to edge in exact flat colours:
// no blend anywhere and every part in its own colour.
TEST_F(Rendering, denserScreenKeepsFlatColoursExact)
{
    for (const Density &density : kDensities) {
        const QImage image = render(scene, density.ratio);
        ASSERT_EQ(image.size(), density.size) << "ratio " << density.ratio;
        int foreign = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                foreign += !kRestColours.contains(image.pixel(x, y));
        EXPECT_EQ(foreign, 0) << "pixels in no colour of the scene at ratio " << density.ratio;
        for (const RestProbe &probe : kRestProbes)
            EXPECT_EQ(hex(colourAt(image, probe.at)), hex(probe.colour)) << probe.part << " at ratio " << density.ratio;
    }
}

// Where the head starts on each row of device pixels, the head drawn alone.
std::set<int> headEdges(const QImage &image)
{
    std::set<int> edges;
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width() && image.pixel(x, y) == kDarkBlue)
            ++x;
        if (x < image.width())
            edges.insert(x);
    }
    return edges;
}

// A curve follows the device pixels, not the logical ones: blown-up logical
// pixels would start the head's rows at no more places than at ratio 1.
TEST_F(Rendering, denserScreenDrawsCurvesFinerThanLogicalPixels)
{
    const Scene head = only(&Scene::Shape2);
    const std::size_t logical = headEdges(render(head)).size();
    for (const Density &density : kDensities) {
        const std::size_t device = headEdges(render(head, density.ratio)).size();
        EXPECT_GT(double(device), logical * (1 + density.ratio) / 2)
            << "ratio " << density.ratio << ": " << device << " edge places against " << logical;
    }
}

// The box a shape's figure fills, in twips: a circle takes the largest
// square centred in its bounds.
struct Figure {
    double left, top, width, height;
};
Figure figureOf(const Shape &shape, ShapeKind kind)
{
    if (kind != ShapeKind::Circle)
        return {shape.Left, shape.Top, shape.Width, shape.Height};
    const double d = std::min(shape.Width, shape.Height);
    return {shape.Left + (shape.Width - d) / 2, shape.Top + (shape.Height - d) / 2, d, d};
}

// Where a point lies against the figure of the given kind (the box, or the
// ellipse filling it): -1 inside, 1 outside, 0 within `margin` twips of the edge.
int sideOf(const Shape &shape, ShapeKind kind, Twips p, double margin)
{
    const Figure f = figureOf(shape, kind);
    if (kind == ShapeKind::Rectangle) {
        if (p.x > f.left + margin && p.x < f.left + f.width - margin && p.y > f.top + margin
            && p.y < f.top + f.height - margin)
            return -1;
        return p.x < f.left - margin || p.x > f.left + f.width + margin || p.y < f.top - margin
                       || p.y > f.top + f.height + margin
                   ? 1
                   : 0;
    }
    const double a = f.width / 2, b = f.height / 2;
    const double r = std::hypot((p.x - f.left - a) / a, (p.y - f.top - b) / b);
    const double band = margin / std::min(a, b);
    return r < 1 - band ? -1 : r > 1 + band ? 1 : 0;
}

// Every shape with the kind the boxer's design gives it.
struct NamedShape {
    const char *name;
    Shape Scene::*shape;
    ShapeKind kind;
};
const std::vector<NamedShape> kShapes = {
    {"Shape1 (torso)", &Scene::Shape1, ShapeKind::Oval},
    {"Shape2 (head)", &Scene::Shape2, ShapeKind::Circle},
    {"Shape3 (leg)", &Scene::Shape3, ShapeKind::Rectangle},
    {"Shape4 (leg)", &Scene::Shape4, ShapeKind::Rectangle},
    {"Shape5 (foot)", &Scene::Shape5, ShapeKind::Rectangle},
    {"Shape6 (foot)", &Scene::Shape6, ShapeKind::Rectangle},
    {"Shape7 (eye)", &Scene::Shape7, ShapeKind::Circle},
    {"Shape8 (eye)", &Scene::Shape8, ShapeKind::Circle},
    {"Shape9 (mouth)", &Scene::Shape9, ShapeKind::Rectangle},
    {"Shape10 (nose)", &Scene::Shape10, ShapeKind::Rectangle},
    {"Shape11 (glove)", &Scene::Shape11, ShapeKind::Circle},
    {"Shape12 (glove)", &Scene::Shape12, ShapeKind::Circle},
    {"Shape13 (flash)", &Scene::Shape13, ShapeKind::Circle},
    {"Shape14 (flash)", &Scene::Shape14, ShapeKind::Circle},
    {"Shape15 (flash)", &Scene::Shape15, ShapeKind::Oval},
    {"Shape16 (flash)", &Scene::Shape16, ShapeKind::Oval},
};

// Each shape, drawn alone in flat green, covers the pixels whose centres lie
// in the figure its kind names and no others, away from the figure's edge (a
// rectangle's edges are exact; a curve may fall either way within a pixel).
// So a glove drawn as an oval, or a flash drawn as a rectangle, fails; only
// Shape14's box is square, where an oval and a circle are the same figure.
TEST_F(Rendering, shapesTakeTheFigureOfTheirKind)
{
    for (const Density &density : kEveryDensity) {
        const double twipsPerPixel = 1 / (kPixelsPerTwip * density.ratio);
        for (const NamedShape &named : kShapes) {
            Scene scene = only(named.shape);
            Shape &shape = scene.*named.shape;
            shape.FillStyle = Fill::Solid;
            paintGreen(shape);
            shape.BorderStyle = Border::Solid;
            shape.BorderColor = shape.FillColor;
            const QImage image = render(scene, density.ratio);
            const double margin = named.kind == ShapeKind::Rectangle ? 0.01 : twipsPerPixel;
            int inside = 0, wrong = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const Twips centre{(x + 0.5) * twipsPerPixel, (y + 0.5) * twipsPerPixel};
                    const int side = sideOf(shape, named.kind, centre, margin);
                    inside += side < 0;
                    wrong += side != 0 && (image.pixel(x, y) == kGreen) != (side < 0);
                }
            }
            EXPECT_GT(inside, 0) << named.name << " at ratio " << density.ratio;
            EXPECT_EQ(wrong, 0) << named.name << " at ratio " << density.ratio;
        }
    }
}

// An outline measured inward along the middle of a shape's figure, from its
// left side or from its top.
struct OutlineCase {
    const char *name;
    Shape Scene::*shape;
    QRgb colour;
    bool fromTop;
};
const std::vector<OutlineCase> kOutlines = {
    {"head", &Scene::Shape2, kBlack, false},          {"head", &Scene::Shape2, kBlack, true},
    {"leg", &Scene::Shape3, kBlack, false},           {"foot", &Scene::Shape5, kBlack, true},
    {"eye", &Scene::Shape7, kBlack, false},           {"eye", &Scene::Shape8, kBlack, true},
    {"nose", &Scene::Shape10, kBlack, false},         {"nose", &Scene::Shape10, kBlack, true},
    {"glove (Shape11)", &Scene::Shape11, kRed, false}, {"glove (Shape11)", &Scene::Shape11, kRed, true},
    {"glove (Shape12)", &Scene::Shape12, kRed, false}, {"glove (Shape12)", &Scene::Shape12, kRed, true},
    {"flash (Shape13)", &Scene::Shape13, kBlack, false}, {"flash (Shape13)", &Scene::Shape13, kBlack, true},
    {"flash (Shape14)", &Scene::Shape14, kRed, false}, {"flash (Shape15)", &Scene::Shape15, kRed, true},
    {"flash (Shape16)", &Scene::Shape16, kRed, false}, {"flash (Shape16)", &Scene::Shape16, kRed, true},
};

// Every outline lies inside its shape in its own colour, one logical pixel
// wide: as many device pixels as the ratio rounded, then the fill. The fill is
// turned green so that an outline in the fill's colour stands apart from it.
TEST_F(Rendering, outlinesAreOneLogicalPixelInTheirColour)
{
    for (const Density &density : kEveryDensity) {
        const double k = kPixelsPerTwip * density.ratio;
        for (const OutlineCase &c : kOutlines) {
            SCOPED_TRACE(testing::Message() << c.name << (c.fromTop ? " from the top" : " from the left")
                                            << " at ratio " << density.ratio);
            Scene scene = only(c.shape);
            Shape &shape = scene.*c.shape;
            shape.FillStyle = Fill::Solid;
            paintGreen(shape);
            const QImage image = render(scene, density.ratio);
            const Figure f = figureOf(shape, shape.kind); // where to walk; the kinds are tested above
            const QPoint step = c.fromTop ? QPoint(0, 1) : QPoint(1, 0);
            QPoint at = c.fromTop ? QPoint(int((f.left + f.width / 2) * k), int(f.top * k) - 2)
                                  : QPoint(int(f.left * k) - 2, int((f.top + f.height / 2) * k));
            ASSERT_EQ(hex(image.pixel(at)), hex(kDarkBlue)) << "the walk does not start outside";
            while (image.pixel(at) == kDarkBlue && image.rect().contains(at + step))
                at += step;
            int width = 0;
            for (; image.pixel(at) == c.colour && image.rect().contains(at + step); at += step)
                ++width;
            EXPECT_EQ(width, density.outline) << "first colour met " << hex(image.pixel(at - width * step));
            EXPECT_EQ(hex(image.pixel(at)), hex(kGreen)) << "no fill after the outline";
        }
    }
}

// The mouth is a black outline with no fill: the head's grey shows through
// its middle. (At ratio 1.5 it is 4.5 device pixels high, all of it outline.)
TEST_F(Rendering, mouthShowsTheHeadThroughItsMiddle)
{
    for (const double ratio : {1.0, 2.0})
        EXPECT_EQ(hex(colourAt(render(scene, ratio), {2805, 1342})), hex(kLightGrey)) << "ratio " << ratio;
}

// A target's back covers whole device pixels, flat from edge to edge, each
// edge on the device pixel boundary nearest to it, a half going up: these
// pixels are the ones that take the target's presses. At ratio 1.5 many edges
// fall on a half (Lab5's right edge: 3075 twips, 307.5 device pixels).
struct TargetPixels {
    const char *name;
    Label Scene::*label;
    double ratio;
    QRect pixels;
};
const std::vector<TargetPixels> kTargetPixels = {
    {"Lab5", &Scene::Lab5, 1, QRect(QPoint(192, 104), QPoint(204, 124))},
    {"Lab5", &Scene::Lab5, 1.5, QRect(QPoint(288, 156), QPoint(307, 187))},
    {"Lab5", &Scene::Lab5, 2, QRect(QPoint(384, 208), QPoint(409, 249))},
    {"Lab6", &Scene::Lab6, 1, QRect(QPoint(161, 107), QPoint(177, 124))},
    {"Lab7", &Scene::Lab7, 1.5, QRect(QPoint(300, 260), QPoint(316, 273))},
    {"Lab3", &Scene::Lab3, 1.5, QRect(QPoint(249, 302), QPoint(277, 325))},
};

TEST_F(Rendering, targetBackCoversWholeDevicePixels)
{
    for (const TargetPixels &target : kTargetPixels) {
        Scene scene = only(nullptr); // no shape, no label
        (scene.*target.label).Visible = true;
        const QImage image = render(scene, target.ratio);
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                wrong += image.pixel(x, y) != (target.pixels.contains(x, y) ? kRed : kDarkBlue);
        EXPECT_EQ(wrong, 0) << target.name << " at ratio " << target.ratio;
    }
}

struct NamedLabel {
    const char *name;
    Label Scene::*label;
};
const std::vector<NamedLabel> kCaptionLabels = {
    {"Label2", &Scene::Label2}, {"Label1", &Scene::Label1}, {"Lab2", &Scene::Lab2}, {"Lab1", &Scene::Lab1}};

Rect grown(Rect r, float by) { return {r.Left - by, r.Top - by, r.Width + 2 * by, r.Height + 2 * by}; }

// The four caption labels have dark-blue backs. Each is moved into the middle
// of the right punch's red flash, where a back in any other colour, or none,
// shows: the pixels whose centres lie in the label are dark blue, those
// around it red (a centre on the label's edge may go either way).
TEST_F(Rendering, captionLabelsHaveDarkBlueBacks)
{
    for (const Density &density : kEveryDensity) {
        const float twipsPerPixel = float(1 / (kPixelsPerTwip * density.ratio));
        for (const NamedLabel &named : kCaptionLabels) {
            Scene scene = only(&Scene::Shape14);
            Label &label = scene.*named.label;
            label.Visible = true;
            label.Left = 3067 - label.Width / 2;
            label.Top = 1867 - label.Height / 2;
            const Rect inside = grown(label.bounds(), -0.01f), outside = grown(label.bounds(), 0.01f);
            const Rect around = grown(label.bounds(), 2 * twipsPerPixel);
            const QImage image = render(scene, density.ratio);
            int blue = 0, red = 0, wrong = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const Point centre{(x + 0.5f) * twipsPerPixel, (y + 0.5f) * twipsPerPixel};
                    if (!around.contains(centre) || (outside.contains(centre) && !inside.contains(centre)))
                        continue;
                    const QRgb expected = inside.contains(centre) ? kDarkBlue : kRed;
                    (expected == kDarkBlue ? blue : red)++;
                    wrong += image.pixel(x, y) != expected;
                }
            }
            EXPECT_GT(blue, 0) << named.name;
            EXPECT_GT(red, 0) << named.name;
            EXPECT_EQ(wrong, 0) << named.name << " at ratio " << density.ratio;
        }
    }
}

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kYellow = 0xFFFFFF00;

struct CaptionCase {
    const char *name;
    Label Scene::*label;
    const char *caption;
    QRgb colour;
};
const std::vector<CaptionCase> kCaptions = {
    {"Label2 (mood)", &Scene::Label2, "ДОБРЫЙ ОН", kRed},
    {"Label1 (verdict)", &Scene::Label1, "ИДИ в болницу", kWhite},
    {"Lab2 (hits)", &Scene::Lab2, "12", kYellow},
    {"Lab1 (clock)", &Scene::Lab1, "12", kWhite},
};

// Whether a pixel lies between two colours, channel by channel, as the
// smoothed edge of a letter over its back does.
bool between(QRgb pixel, QRgb a, QRgb b)
{
    const auto within = [](int v, int p, int q) { return v >= std::min(p, q) && v <= std::max(p, q); };
    return within(qRed(pixel), qRed(a), qRed(b)) && within(qGreen(pixel), qGreen(a), qGreen(b))
           && within(qBlue(pixel), qBlue(a), qBlue(b));
}

// Each caption is written in its label's text colour over its dark-blue back:
// the letters' strokes show that colour exactly, their edges blends of the two,
// and no other colour appears.
TEST_F(Rendering, captionsAreWrittenInTheirLabelsColours)
{
    for (const Density &density : kEveryDensity) {
        for (const CaptionCase &c : kCaptions) {
            Scene scene = only(nullptr);
            Label &label = scene.*c.label;
            label.Visible = true;
            label.Caption = c.caption;
            const QImage image = render(scene, density.ratio);
            int exact = 0, foreign = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    exact += pixel == c.colour;
                    foreign += !between(pixel, kDarkBlue, c.colour);
                }
            }
            EXPECT_GT(exact, 5) << c.name << " at ratio " << density.ratio;
            EXPECT_EQ(foreign, 0) << c.name << " at ratio " << density.ratio;
        }
    }
}

// Changes between two frames: the game's own, to every property it sets,
// and the desktop's, to its colours, font and pixel density.
struct Frame {
    Scene scene;
    double ratio = 1;
    QPalette palette = defaultScheme();
    QFont font;
};
QImage render(SceneRenderer &renderer, const Frame &frame)
{
    return render(renderer, frame.scene, frame.ratio, frame.palette, frame.font);
}
struct Change {
    const char *what;
    std::function<void(Frame &)> apply;
};
const std::vector<Change> kChanges = {
    {"a glove moves sideways", [](Frame &f) { f.scene.Shape12.Left = 2800; }},
    {"a leg rises", [](Frame &f) { f.scene.Shape4.Top = 2000; }},
    {"a foot swells", [](Frame &f) { f.scene.Shape5.Width = 265; f.scene.Shape5.Height = 235; }},
    {"the torso's outline turns solid", [](Frame &f) { f.scene.Shape1.BorderStyle = Border::Solid; }},
    {"a caption changes", [](Frame &f) { f.scene.Lab2.Caption = "12"; }},
    {"the caption changes again", [](Frame &f) { f.scene.Lab2.Caption = "13"; }},
    {"a flash shows", [](Frame &f) { f.scene.Shape13.Visible = true; }},
    {"the flash's outline goes", [](Frame &f) { f.scene.Shape13.BorderStyle = Border::Transparent; }},
    {"the flash's fill goes", [](Frame &f) { f.scene.Shape13.FillStyle = Fill::Transparent; }},
    {"the flash is armed again",
     [](Frame &f) { f.scene.Shape13.FillStyle = Fill::Solid; f.scene.Shape13.BorderStyle = Border::Solid; }},
    {"the window's font changes", [](Frame &f) { f.font.setPixelSize(20); }},
    {"the desktop's text colour changes", [](Frame &f) { f.palette.setColor(QPalette::WindowText, kGreen); }},
    {"the window moves to a denser screen", [](Frame &f) { f.ratio = 2; }},
    {"everything is as at first again", [](Frame &f) { f = Frame{}; }},
};

// One renderer drawing frame after frame, as the window's does, shows every
// change at once.
TEST_F(Rendering, everyFrameFollowsEveryChange)
{
    SceneRenderer kept;
    Frame frame;
    QImage previous = render(kept, frame);
    for (const Change &change : kChanges) {
        change.apply(frame);
        const QImage image = render(kept, frame);
        EXPECT_FALSE(image == previous) << change.what << " does not show";
        previous = image;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The tests draw into images; they never need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
