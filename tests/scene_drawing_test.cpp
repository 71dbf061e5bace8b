#include <gtest/gtest.h>


#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_drawing.h"

// Printed as the device pixel columns and rows it covers.
std::ostream &operator<<(std::ostream &out, const PixelRect &r)
{
    return out << "[" << r.left << "," << r.top << " .. " << r.right << "," << r.bottom << ")";
}

// The walk both front-ends draw from, seen through a canvas that only records
// what it is asked to paint: the order, what is left out, and every edge in
// device pixels, worked out here by hand from the controls' twips.

namespace {

using namespace std::string_literals;

constexpr double kPixelsPerTwip = 1.0 / 15; // 96 dpi

struct Back {
    PixelRect pixels;
    Color color;
};
struct Text {
    CaptionDrawing caption;
    std::string text; // the caption's own copy: the view points into the scene
};
using Call = std::variant<Back, ShapeDrawing, Text>;

class RecordingCanvas final : public Canvas {
public:
    std::vector<Call> calls;

    void fillRect(const PixelRect &pixels, Color color) override { calls.push_back(Back{pixels, color}); }
    void drawShape(const ShapeDrawing &shape) override { calls.push_back(shape); }
    void drawCaption(const CaptionDrawing &caption) override
    {
        calls.push_back(Text{caption, std::string(caption.text)});
    }
};

std::vector<Call> walk(const Scene &scene, double ratio, double pixelsPerTwip = kPixelsPerTwip)
{
    RecordingCanvas canvas;
    drawScene(scene, FrameScale{pixelsPerTwip, ratio}, canvas);
    return canvas.calls;
}

// Names each call by the control whose device pixels it covers, so the order
// reads as names; a call that matches no control reads "?".
std::string nameOf(const Call &call, const Scene &scene, double ratio)
{
    const double dppt = kPixelsPerTwip * ratio;
    struct Named {
        const char *name;
        Rect twips;
    };
    const auto circle = [](const Shape &s) {
        const float side = std::min(s.Width, s.Height);
        return Rect{s.Left + (s.Width - side) / 2, s.Top + (s.Height - side) / 2, side, side};
    };
    std::vector<Named> controls;
#define LABEL(n) controls.push_back({#n, scene.n.bounds()})
#define SHAPE(n)                                                                                      \
    controls.push_back({#n, scene.n.kind == ShapeKind::Circle ? circle(scene.n)                      \
                                                               : Rect{scene.n.Left, scene.n.Top, scene.n.Width, \
                                                                      scene.n.Height}})
    LABEL(Label2); LABEL(Label1); LABEL(Lab6); LABEL(Lab7); LABEL(Lab5); LABEL(Lab3); LABEL(Lab2); LABEL(Lab1);
    SHAPE(Shape1); SHAPE(Shape2); SHAPE(Shape3); SHAPE(Shape4); SHAPE(Shape5); SHAPE(Shape6); SHAPE(Shape7);
    SHAPE(Shape8); SHAPE(Shape9); SHAPE(Shape10); SHAPE(Shape11); SHAPE(Shape12); SHAPE(Shape13);
    SHAPE(Shape14); SHAPE(Shape15); SHAPE(Shape16);
#undef LABEL
#undef SHAPE
    PixelRect pixels;
    std::string prefix;
    if (const auto *back = std::get_if<Back>(&call)) {
        if (back->pixels == clientPixels(FrameScale{kPixelsPerTwip, ratio}))
            return "window";
        pixels = back->pixels;
    } else if (const auto *shape = std::get_if<ShapeDrawing>(&call)) {
        pixels = shape->bounds;
    } else {
        pixels = std::get<Text>(call).caption.back;
        prefix = "text:";
    }
    for (const auto &control : controls)
        if (devicePixels(control.twips, dppt) == pixels)
            return prefix + control.name;
    return "?";
}

std::vector<std::string> names(const Scene &scene, double ratio)
{
    std::vector<std::string> out;
    for (const auto &call : walk(scene, ratio))
        out.push_back(nameOf(call, scene, ratio));
    return out;
}

Scene everythingShown()
{
    Scene scene;
    for (auto label : {&Scene::Lab3, &Scene::Lab5, &Scene::Lab6, &Scene::Lab7})
        (scene.*label).Visible = true;
    for (auto flash : {&Scene::Shape13, &Scene::Shape14, &Scene::Shape15, &Scene::Shape16})
        (scene.*flash).Visible = true;
    return scene;
}

TEST(SceneDrawing, drawsTheBackThenTheControlsFromTheBottommostUp)
{
    // Bottom to top as designed: the flashes lie above the right glove and
    // below the left one, the targets above everything but the two captions.
    const std::vector<std::string> expected = {
        "window", "Shape1", "Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Shape7", "Shape8", "Shape9",
        "Shape10", "Shape12", "Shape13", "Shape14", "Shape15", "Shape16", "Lab1", "Lab2", "Shape11",
        "Lab3", "Lab5", "Lab7", "Lab6", "Label1", "Label2"};
    EXPECT_EQ(names(everythingShown(), 1.5), expected);
}

TEST(SceneDrawing, leavesOutHiddenControlsAndEmptyCaptions)
{
    Scene scene; // as created: targets and flashes hidden, every caption empty
    const std::vector<std::string> atLoad = {
        "window", "Shape1", "Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Shape7", "Shape8", "Shape9",
        "Shape10", "Shape12", "Lab1", "Lab2", "Shape11", "Label1", "Label2"};
    EXPECT_EQ(names(scene, 1), atLoad);

    scene.Lab5.Visible = true;
    scene.Shape12.Visible = false;
    scene.Lab2.Caption = "3"s;
    scene.Label1.Visible = false;
    scene.Label1.Caption = "ТЫ ЛОХ"s; // hidden: neither back nor text
    const std::vector<std::string> changed = {
        "window", "Shape1", "Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Shape7", "Shape8", "Shape9",
        "Shape10", "Lab1", "Lab2", "text:Lab2", "Shape11", "Lab5", "Label2"};
    EXPECT_EQ(names(scene, 1), changed);
}

TEST(SceneDrawing, placesEveryEdgeOnItsNearestDevicePixelAtRatioOneAndAHalf)
{
    // 0.1 device pixels a twip: an edge on a half rounds up.
    const Scene scene = everythingShown();
    const auto calls = walk(scene, 1.5);
    const auto backOf = [&](const std::string &name) -> std::optional<PixelRect> {
        for (const auto &call : calls)
            if (nameOf(call, scene, 1.5) == name)
                return std::get<Back>(call).pixels;
        return std::nullopt;
    };
    const auto shapeOf = [&](const std::string &name) -> std::optional<ShapeDrawing> {
        for (const auto &call : calls)
            if (nameOf(call, scene, 1.5) == name)
                return std::get<ShapeDrawing>(call);
        return std::nullopt;
    };

    // The whole client area, its last half-covered pixels included.
    const auto *window = std::get_if<Back>(&calls.front());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pixels, (PixelRect{0, 0, 503, 359}));
    EXPECT_EQ(window->color, Scene::BackColor);

    // Lab5: 2880, 1560, 195 × 315 twips; right 3075 → 307.5 → 308.
    EXPECT_EQ(backOf("Lab5"), (PixelRect{288, 156, 308, 188}));
    // Lab3: 2490, 3015, 285 × 240; left 249, top 301.5 → 302, bottom 325.5 → 326.
    EXPECT_EQ(backOf("Lab3"), (PixelRect{249, 302, 278, 326}));

    // Shape13, a circle in a 2775 × 1815 box: a 1815 square from 1440 twips.
    const auto flash = shapeOf("Shape13");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->figure, Figure::Ellipse);
    EXPECT_EQ(flash->bounds, (PixelRect{144, 96, 326, 278}));
    // A logical pixel's outline is 2 device pixels at 1.5, inside the bounds.
    EXPECT_EQ(flash->inside, (PixelRect{146, 98, 324, 276}));
    ASSERT_TRUE(flash->outline);
    EXPECT_EQ(flash->outline->width, 2);
    EXPECT_FALSE(flash->outline->dashed);
    EXPECT_EQ(flash->outline->color, Color::fromBgr(0x80000000u | SystemColor::WindowText));
    EXPECT_EQ(flash->fill, Palette::Red);

    // The torso: an oval with a dashed outline of 4 logical pixels on, 2 off.
    const auto torso = shapeOf("Shape1");
    ASSERT_TRUE(torso);
    EXPECT_EQ(torso->figure, Figure::Ellipse);
    EXPECT_EQ(torso->bounds, (PixelRect{240, 144, 314, 254}));
    ASSERT_TRUE(torso->outline);
    EXPECT_TRUE(torso->outline->dashed);
    EXPECT_DOUBLE_EQ(torso->outline->dashOn, 6);
    EXPECT_DOUBLE_EQ(torso->outline->dashOff, 3);

    // The nose, a rectangle with no fill: 278, 115 .. 283.5 → 284, 128.5 → 129.
    const auto nose = shapeOf("Shape10");
    ASSERT_TRUE(nose);
    EXPECT_EQ(nose->figure, Figure::Rectangle);
    EXPECT_EQ(nose->bounds, (PixelRect{278, 115, 284, 129}));
    EXPECT_EQ(nose->inside, (PixelRect{280, 117, 282, 127}));
    EXPECT_FALSE(nose->fill);
}

TEST(SceneDrawing, aCircleIsCentredInItsBoxAtRatioOne)
{
    // The head: 2520, 720, 555 × 975 twips, a 555 square 210 twips down.
    const Scene scene;
    for (const auto &call : walk(scene, 1))
        if (nameOf(call, scene, 1) == "Shape2") {
            const auto &head = std::get<ShapeDrawing>(call);
            EXPECT_EQ(head.bounds, (PixelRect{168, 62, 205, 99}));
            EXPECT_EQ(head.inside, (PixelRect{169, 63, 204, 98}));
            return;
        }
    FAIL() << "the head was not drawn";
}

TEST(SceneDrawing, aShapeAllOutlineHasNoFill)
{
    // A foot squashed to 20 twips: 2 device pixels at 1.5, both the outline's.
    Scene scene;
    scene.Shape6.Height = 20;
    for (const auto &call : walk(scene, 1.5))
        if (nameOf(call, scene, 1.5) == "Shape6") {
            const auto &foot = std::get<ShapeDrawing>(call);
            EXPECT_EQ(foot.bounds, (PixelRect{288, 300, 305, 302}));
            EXPECT_TRUE(isEmpty(foot.inside));
            EXPECT_FALSE(foot.fill);
            EXPECT_TRUE(foot.outline);
            return;
        }
    FAIL() << "the foot was not drawn";
}

TEST(SceneDrawing, captionsCarryTheirTextColourAndFont)
{
    Scene scene;
    scene.Lab1.Caption = " 12"s;
    scene.Label2.Caption = "ДОБРЫЙ ОН"s;
    struct Case {
        double pixelsPerTwip;
        double ratio;
        int clockPixels; // 13.5 points in logical pixels
    };
    for (const Case c : {Case{kPixelsPerTwip, 1, 18}, Case{kPixelsPerTwip, 3, 18}, Case{2 * kPixelsPerTwip, 1, 36}}) {
        std::vector<Text> texts;
        for (const auto &call : walk(scene, c.ratio, c.pixelsPerTwip))
            if (const auto *text = std::get_if<Text>(&call))
                texts.push_back(*text);
        ASSERT_EQ(texts.size(), 2u);
        const double dppt = c.pixelsPerTwip * c.ratio;
        EXPECT_EQ(texts[0].text, " 12");
        EXPECT_EQ(texts[0].caption.back, devicePixels(scene.Lab1.bounds(), dppt));
        EXPECT_EQ(texts[0].caption.font.face, "MS Sans Serif");
        EXPECT_EQ(texts[0].caption.font.pixelSize, c.clockPixels);
        EXPECT_EQ(texts[0].caption.font.weight, 400);
        EXPECT_EQ(texts[0].caption.color, Palette::HighlightText);
        EXPECT_EQ(texts[1].text, "ДОБРЫЙ ОН");
        EXPECT_TRUE(texts[1].caption.font.face.empty()); // the window's default
        EXPECT_EQ(texts[1].caption.color, Palette::Red);
    }
}

// A frame of changes repaints the old and the new place of each control that
// is drawn otherwise, and nothing else. At 0.1 device pixels a twip.
TEST(SceneDrawing, changedPixelsAreTheOldAndNewPlaceOfEachControlDrawnOtherwise)
{
    struct Case {
        const char *what;
        void (*change)(Scene &);
        std::vector<PixelRect> region;
    };
    const Case cases[] = {
        {"nothing", [](Scene &) {}, {}},
        {"a hidden flash marked blocked", [](Scene &s) { s.Shape13.BorderStyle = Border::Transparent; }, {}},
        {"a target shown", [](Scene &s) { s.Lab6.Visible = true; }, {{242, 161, 268, 188}}},
        {"the clock's caption", [](Scene &s) { s.Lab1.Caption = " 3"; }, {{24, 12, 74, 50}}},
        // The glove is a circle: its 360-twip square, centred in the box,
        // and a pixel around it for the shade of its edge.
        {"a glove hidden", [](Scene &s) { s.Shape12.Visible = false; }, {{299, 154, 337, 192}}},
        {"a foot raised", [](Scene &s) { s.Shape6.Top = 2400; }, {{288, 300, 305, 314}, {288, 240, 305, 254}}},
        {"a flash shown over the boxer, a caption cleared",
         [](Scene &s) {
             s.Shape14.Visible = true;
             s.Label2.Caption.clear();
         },
         {{12, 144, 134, 170}, {215, 95, 399, 279}}},
    };
    const FrameScale scale{kPixelsPerTwip, 1.5};
    for (const Case &c : cases) {
        Scene before;
        before.Label2.Caption = "ДОБРЫЙ ОН";
        Scene after = before;
        c.change(after);
        EXPECT_EQ(changedPixels(before, after, scale), c.region) << c.what;
    }
}

// The repaint of a region: the back over it and over the whole of each
// control reaching into it, and so on from those, then those controls,
// bottommost first. A target on the boxer repaints the whole boxer, whose
// parts overlap one another, and none of the captions. At 0.1 device pixels
// a twip.
TEST(SceneDrawing, aRegionRepaintsTheControlsReachingIntoItWhole)
{
    Scene scene;
    scene.Lab6.Visible = true;
    const FrameScale scale{kPixelsPerTwip, 1.5};
    const PixelRect target{242, 161, 268, 188};
    RecordingCanvas canvas;
    drawScene(scene, scale, clientPixels(scale), std::vector<PixelRect>{target}, canvas);
    std::size_t backs = 0;
    while (backs < canvas.calls.size() && std::holds_alternative<Back>(canvas.calls[backs]) &&
           std::get<Back>(canvas.calls[backs]).color == Scene::BackColor)
        ++backs;
    ASSERT_GE(backs, 2u);
    EXPECT_EQ(std::get<Back>(canvas.calls[0]).pixels, target);
    std::vector<std::string> drawn;
    for (std::size_t i = backs; i < canvas.calls.size(); ++i)
        drawn.push_back(nameOf(canvas.calls[i], scene, 1.5));
    const std::vector<std::string> boxer = {"Shape1", "Shape2",  "Shape3",  "Shape4", "Shape5",
                                            "Shape6", "Shape7",  "Shape8",  "Shape9", "Shape10",
                                            "Shape12", "Shape11", "Lab6"};
    EXPECT_EQ(drawn, boxer);
    // Each one's back was repainted first: every pixel it covers is in the region.
    for (std::size_t i = backs; i < canvas.calls.size(); ++i) {
        const PixelRect pixels = std::holds_alternative<Back>(canvas.calls[i])
                                     ? std::get<Back>(canvas.calls[i]).pixels
                                     : std::get<ShapeDrawing>(canvas.calls[i]).bounds;
        bool held = false;
        for (std::size_t b = 0; b < backs; ++b) {
            const PixelRect r = std::get<Back>(canvas.calls[b]).pixels;
            held |= r.left <= pixels.left && r.top <= pixels.top && pixels.right <= r.right && pixels.bottom <= r.bottom;
        }
        EXPECT_TRUE(held) << drawn[i - backs] << " drawn outside the region";
    }

    // Past the client's right edge, the region is cut to the client; the
    // count's caption reaches into it and is repainted, nothing beyond.
    RecordingCanvas edge;
    scene.Lab2.Caption = "7";
    drawScene(scene, scale, clientPixels(scale), std::vector<PixelRect>{{490, 100, 600, 120}}, edge);
    ASSERT_EQ(edge.calls.size(), 4u);
    EXPECT_EQ(std::get<Back>(edge.calls[0]).pixels, (PixelRect{490, 100, 503, 120}));
    EXPECT_EQ(nameOf(edge.calls[2], scene, 1.5), "Lab2");
    EXPECT_EQ(nameOf(edge.calls[3], scene, 1.5), "text:Lab2");

    // Nothing to repaint, or only past the client: nothing drawn.
    RecordingCanvas none;
    drawScene(scene, scale, clientPixels(scale), std::vector<PixelRect>{}, none);
    drawScene(scene, scale, clientPixels(scale), std::vector<PixelRect>{{503, 0, 600, 10}}, none);
    EXPECT_TRUE(none.calls.empty());
}

} // namespace

// A window's client area is grown to whole device pixels where the scene's
// would end inside one, as at a compositor's 125 % and 150 %; the scene keeps
// its place and the back covers the spare pixels.
TEST(SceneDrawing, aClientAreaGrowsToWholeDevicePixels)
{
    struct Case {
        int logical;
        double ratio;
        int whole;
    };
    for (const Case &c : {Case{335, 1, 335}, Case{335, 2, 335}, Case{335, 1.5, 336}, Case{239, 1.5, 240},
                          Case{335, 1.25, 336}, Case{239, 1.25, 240}, Case{239, 1.75, 240}, Case{335, 1.2, 335},
                          Case{239, 1.2, 240}, Case{335, 1.1, 340}})
        EXPECT_EQ(wholeScaledLength(c.logical, c.ratio), c.whole) << c.logical << " at " << c.ratio;

    RecordingCanvas canvas;
    const PixelRect client{0, 0, 504, 360};
    drawScene(Scene{}, FrameScale{kPixelsPerTwip, 1.5}, client, canvas);
    ASSERT_FALSE(canvas.calls.empty());
    const auto *back = std::get_if<Back>(&canvas.calls.front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels, client);
    EXPECT_EQ(back->color, Scene::BackColor);
    // Everything after the back is placed as in the scene's own client area.
    const auto inOwnArea = walk(Scene{}, 1.5);
    ASSERT_EQ(canvas.calls.size(), inOwnArea.size());
    for (std::size_t i = 1; i < inOwnArea.size(); ++i)
        EXPECT_EQ(nameOf(canvas.calls[i], Scene{}, 1.5), nameOf(inOwnArea[i], Scene{}, 1.5)) << "call " << i;
}
