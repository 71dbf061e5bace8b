#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scene/geometry.h"
#include "desktop/scene_renderer.h"
#include "scene/scene.h"

namespace {

using LabelRef = Label Scene::*;

struct NamedLabel {
    const char *name;
    LabelRef label;
};

const NamedLabel kLabels[] = {
    {"Label2", &Scene::Label2}, {"Label1", &Scene::Label1}, {"Lab6", &Scene::Lab6}, {"Lab7", &Scene::Lab7},
    {"Lab5", &Scene::Lab5},     {"Lab3", &Scene::Lab3},     {"Lab2", &Scene::Lab2}, {"Lab1", &Scene::Lab1},
};

const QColor kMark(0, 255, 0); // a colour nothing else in the game draws

// The scene with one label alone showing, in kMark, and nothing else.
Scene alone(LabelRef label)
{
    Scene scene;
    for (const Visual &visual : kStackingOrder) {
        if (auto shape = std::get_if<Shape Scene::*>(&visual))
            (scene.**shape).Visible = false;
        else
            (scene.*std::get<LabelRef>(visual)).Visible = false;
    }
    Label &shown = scene.*label;
    shown.Visible = true;
    shown.BackColor = Color{.red = 0, .green = 255, .blue = 0};
    return scene;
}

// The game's window drawn by the real renderer at a device pixel ratio, at
// 96 dpi, as the window's backing store would hold it.
QImage draw(const Scene &scene, double ratio)
{
    const int width = toPixels(Scene::ClientWidth, kStandardPixelsPerTwip);
    const int height = toPixels(Scene::ClientHeight, kStandardPixelsPerTwip);
    QImage image(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    SceneRenderer().paint(painter, scene, QPalette(), kStandardPixelsPerTwip);
    return image;
}

// Which label a press on device pixel (x, y) reaches, the way the window
// finds it: the pointer arrives in logical pixels, is placed on its device
// pixel, and that pixel's centre is hit-tested at the screen's resolution.
std::optional<LabelRef> pressedOn(const Scene &scene, int x, int y, double ratio)
{
    const double k = kStandardPixelsPerTwip * ratio;
    const Point at = twipsAtPixelCentre(devicePixelAt(x / ratio, ratio), devicePixelAt(y / ratio, ratio), k);
    return scene.labelAt(at, k);
}

class HitArea : public testing::TestWithParam<std::tuple<NamedLabel, double>> { };

TEST_P(HitArea, aLabelTakesExactlyThePressesOnThePixelsDrawnForIt)
{
    // Every pixel on and just beside the edges of the drawn label: drawn
    // pixels take the press, the pixels around it do not.
    const auto &[named, ratio] = GetParam();
    const Scene scene = alone(named.label);
    const QImage image = draw(scene, ratio);
    const QRect imageBounds = image.rect();

    // The drawn pixels' bounding box, found from the image alone.
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == kMark)
                drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty()) << named.name << " was not drawn";

    int checked = 0;
    for (int y = drawn.top() - 2; y <= drawn.bottom() + 2; ++y) {
        for (int x = drawn.left() - 2; x <= drawn.right() + 2; ++x) {
            const bool nearEdge = x <= drawn.left() + 1 || x >= drawn.right() - 1 || y <= drawn.top() + 1
                || y >= drawn.bottom() - 1;
            if (!nearEdge || !imageBounds.contains(x, y))
                continue;
            const bool isDrawn = image.pixelColor(x, y) == kMark;
            const bool takesPress = pressedOn(scene, x, y, ratio) == named.label;
            EXPECT_EQ(takesPress, isDrawn) << named.name << " at device pixel " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 8);
}

INSTANTIATE_TEST_SUITE_P(EveryLabel, HitArea, testing::Combine(testing::ValuesIn(kLabels), testing::Values(1.0, 1.5, 2.0)),
                         [](const auto &info) {
                             const double ratio = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_scale"
                                 + (ratio == 1.5 ? std::string("1_5") : std::to_string(int(ratio)));
                         });

TEST(HitArea, theTargetsTakePressesWhereTheyAreDrawnAt96Dpi)
{
    // At 96 dpi the left-punch target (Left 2420, Width 255) covers columns
    // 161 to 177 and the high-kick target (Top 2600, Height 135) rows 173
    // to 181; their neighbours outside belong to the window.
    struct Case {
        LabelRef label;
        int x, y;
        bool takes;
    };
    for (const Case c : {Case{&Scene::Lab6, 161, 115, true}, Case{&Scene::Lab6, 177, 115, true},
                         Case{&Scene::Lab6, 160, 115, false}, Case{&Scene::Lab6, 178, 115, false},
                         Case{&Scene::Lab7, 205, 173, true}, Case{&Scene::Lab7, 205, 181, true},
                         Case{&Scene::Lab7, 205, 172, false}, Case{&Scene::Lab7, 205, 182, false}}) {
        const Scene scene = alone(c.label);
        EXPECT_EQ(pressedOn(scene, c.x, c.y, 1.0) == c.label, c.takes) << "pixel " << c.x << "," << c.y;
    }
}

TEST(HitArea, aPointerOnAFractionalScaleLandsOnItsOwnDevicePixel)
{
    // At scale 1.5 device pixel n arrives as n / 1.5 logical pixels, which
    // times 1.5 may fall a hair short of n.
    for (int n = 0; n < 600; ++n)
        ASSERT_EQ(devicePixelAt(n / 1.5, 1.5), n);
    EXPECT_EQ(devicePixelAt(10.4, 1.0), 10);
    EXPECT_EQ(devicePixelAt(10.9, 2.0), 21);
}

TEST(HitArea, aClientAreaInsetByHalfADevicePixelCountsFromWhereItsPictureShows)
{
    // Qt's own frame on Wayland puts the client area 11 logical pixels into
    // the window's buffer: 16.5 device pixels at 1.5, 13.75 at 1.25. The
    // picture shows from buffer pixel 17 or 14, and a press on buffer pixel
    // b, anywhere in it, is on the picture's pixel b - 17 or b - 14.
    struct Case {
        double ratio;
        double inset;
        int shownAt;
    };
    for (const Case c : {Case{1.5, 11, 17}, Case{1.25, 11, 14}, Case{1.5, 49, 74}, Case{2.0, 11, 22},
                         Case{1.0, 11, 11}}) {
        for (int b = c.shownAt; b < c.shownAt + 40; ++b)
            for (const double into : {0.25, 0.5, 0.75}) {
                const double logical = (b + into) / c.ratio - c.inset;
                ASSERT_EQ(devicePixelAt(logical, c.ratio, c.inset), b - c.shownAt)
                    << "buffer pixel " << b << " + " << into << " at " << c.ratio << ", inset " << c.inset;
            }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
