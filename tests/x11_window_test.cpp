#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/blocking.h"
#include "game/form1.h"
#include "support/recording_speaker.h"

// The real window on a real X server (Xvfb, started by e2e/with_xvfb.sh),
// pressed as a player presses: XTEST input from a connection of the test's
// own, which the server queues for the game's connection like any other
// client's input. The game's clock is held (its wakes are dropped) and its
// ticks are run by hand, so the test decides what is queued when a tick runs.

namespace {

using LabelRef = Label Scene::*;
using ShapeRef = Shape Scene::*;

// Another client of the X server: the player's mouse, and a reader of the
// pixels the server shows.
class XClient {
public:
    XClient() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XClient() { xcb_disconnect(connection_); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool connected() const { return root_ != XCB_NONE; }

    // Returns once the server has handled every request sent before: fake
    // input included, which it has then queued for the window's client.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The top-left of a window's client area on the screen, in device pixels.
    std::optional<QPoint> origin(xcb_window_t window)
    {
        auto *reply = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        if (!reply)
            return std::nullopt;
        const QPoint at(reply->dst_x, reply->dst_y);
        std::free(reply);
        return at;
    }

    // A left press and release at a point of the screen (device pixels).
    void click(QPoint screen)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(screen.x()),
                            std::int16_t(screen.y()), 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // The window's pixels as the server shows them; null if unread.
    QImage image(xcb_window_t window)
    {
        auto *geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry)
            return {};
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        auto *reply = xcb_get_image_reply(connection_,
                                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                        std::uint16_t(width), std::uint16_t(height), ~0u),
                                          nullptr);
        if (!reply)
            return {};
        QImage image;
        // Xvfb's 24-bit screen keeps 32 bits a pixel, in the machine's order.
        if (reply->depth == 24 && xcb_get_image_data_length(reply) == width * height * 4) {
            image = QImage(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y)
                std::memcpy(image.scanLine(y), xcb_get_image_data(reply) + std::ptrdiff_t(y) * width * 4,
                            std::size_t(width) * 4);
        }
        std::free(reply);
        return image;
    }

private:
    xcb_connection_t *connection_;
    xcb_window_t root_ = XCB_NONE;
};

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 192);

// Every target with the flash whose block mark a press on it sets.
struct Target {
    const char *name;
    LabelRef label;
    ShapeRef flash;
};
constexpr Target kTargets[] = {
    {"Lab6", &Scene::Lab6, &Scene::Shape13},
    {"Lab5", &Scene::Lab5, &Scene::Shape14},
    {"Lab3", &Scene::Lab3, &Scene::Shape15},
    {"Lab7", &Scene::Lab7, &Scene::Shape16},
};

bool armed(const Shape &flash) { return flash.BorderStyle == Border::Solid; }

class RealWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected()) << "no X server on DISPLAY";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // The clock's own wakes go nowhere: each tick below is run by hand.
        clock.blockSignals(true);
    }

    void open()
    {
        window = std::make_unique<GameWindow>(form, clock);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const auto shown = x.origin(xcb_window_t(window->winId()));
        ASSERT_TRUE(shown);
        origin = *shown;
        // Shown once the server holds the window's first frame.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage image = x.image(xcb_window_t(window->winId()));
                return !image.isNull() && image.pixel(2, 2) == kBlue;
            },
            30000))
            << "the window was never painted";
    }

    // The window's tick, as the clock's wake runs it.
    void tick()
    {
        clock.blockSignals(false);
        emit clock.due();
        clock.blockSignals(true);
    }

    // Holds the test's thread (and the game's, the same) until the game's
    // clock reads at least `ms`, handling nothing meanwhile.
    void holdUntil(std::int64_t ms) const
    {
        while (clock.now() < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    XClient x;
    RecordingSpeaker speaker;
    Form1 form{speaker};
    GameClock clock;
    std::unique_ptr<GameWindow> window;
    QPoint origin;
};

// The step a target shows on, and the next tick its blow, in the first
// round's cycle.
const Target *awaitingItsBlow(const Form1 &form)
{
    switch (form.state.AttackStep) {
    case 2:
    case 20: return &kTargets[0];
    case 4:
    case 11:
    case 16: return &kTargets[1];
    case 6:
    case 14: return &kTargets[2];
    case 8:
    case 18: return &kTargets[3];
    default: return nullptr;
    }
}

// A press the X server queued for the window before the tick of its blow
// woke the game blocks the blow: the tick takes in the input queued ahead of
// it before it runs. Nothing of the window's event loop runs between the
// press and the tick here, so the input reaches the game in the tick or not
// at all.
TEST_F(RealWindow, inputQueuedBeforeTheTicksWakeIsHandledBeforeTheTick)
{
    form.load();
    ASSERT_NO_FATAL_FAILURE(open());
    // Each tick also times a round trip to the X server, which ties its
    // stamps to the game's clock before the press.
    for (int attempt = 0; attempt < 15; ++attempt) {
        const auto due = form.nextDue();
        ASSERT_TRUE(due) << "the round ended before a press could be made in time";
        holdUntil(*due + 20);
        for (int sample = 0; sample < 5; ++sample)
            tick();
        QCoreApplication::processEvents();
        const Target *target = awaitingItsBlow(form);
        if (!target)
            continue;
        ASSERT_TRUE((form.controls.*target->label).Visible) << target->name;
        ASSERT_TRUE(armed(form.controls.*target->flash)) << target->name;
        const std::int64_t blow = *form.nextDue();
        const Label &label = form.controls.*target->label;
        const double pixels = window->devicePixelRatioF() * 96 / 1440;
        x.click(origin + QPoint(int((label.Left + label.Width / 2) * pixels), int((label.Top + label.Height / 2) * pixels)));
        // Made by now, well before the blow: else the press may count after
        // it, and the next target is tried.
        if (clock.now() > blow - 300) {
            tick();
            continue;
        }
        holdUntil(blow + 20);
        const int hits = form.state.HitCount;
        const int step = form.state.AttackStep;
        tick();
        ASSERT_EQ(form.state.AttackStep, step + 1) << "the blow's tick did not run";
        EXPECT_FALSE(armed(form.controls.*target->flash)) << target->name << ": the press never reached the game";
        EXPECT_EQ(form.state.HitCount, hits) << target->name << ": the blow ran before the press queued ahead of it";
        EXPECT_EQ(speaker.bursts.size(), std::size_t(hits)) << target->name << ": the blocked blow sounded";
        return;
    }
    FAIL() << "no press could be made within its target's second, 15 times";
}

// The device pixels a target is drawn on, from the window's own pixels on
// the screen: the red rectangle around `inside`.
QRect drawnAround(const QImage &image, QPoint inside)
{
    QRect r(inside, inside);
    while (r.left() > 0 && image.pixel(r.left() - 1, inside.y()) == kRed)
        r.setLeft(r.left() - 1);
    while (r.right() + 1 < image.width() && image.pixel(r.right() + 1, inside.y()) == kRed)
        r.setRight(r.right() + 1);
    while (r.top() > 0 && image.pixel(inside.x(), r.top() - 1) == kRed)
        r.setTop(r.top() - 1);
    while (r.bottom() + 1 < image.height() && image.pixel(inside.x(), r.bottom() + 1) == kRed)
        r.setBottom(r.bottom() + 1);
    return r;
}

// At the device pixel ratio QT_SCALE_FACTOR gives (1, 1.5, 2), each target
// takes a press on the outermost pixels drawn for it and none on the pixels
// just beside them, pressed through the X server and placed by the window.
TEST_F(RealWindow, aTargetTakesPressesOnItsEdgePixelsAndNoneBeside)
{
    // The round over, so no tick changes the scene; only the targets drawn,
    // the shapes (which take no input) hidden so that red is a target's.
    form.load();
    while (const auto due = form.nextDue())
        form.advanceTo(*due);
    for (const Visual &visual : kStackingOrder) {
        if (auto shape = std::get_if<ShapeRef>(&visual))
            (form.controls.**shape).Visible = false;
    }
    for (const Target &t : kTargets)
        (form.controls.*t.label).Visible = true;
    // Presses a pixel apart must not make double-clicks, which would
    // start a round.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    ASSERT_NO_FATAL_FAILURE(open());
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const double ratio = scale.isEmpty() ? 1.0 : scale.toDouble();
    ASSERT_EQ(window->devicePixelRatioF(), ratio);
    const QImage image = x.image(xcb_window_t(window->winId()));
    ASSERT_FALSE(image.isNull()) << "could not read the window's pixels";

    for (const Target &t : kTargets) {
        const Label &label = form.controls.*t.label;
        const double pixels = ratio * 96 / 1440;
        const QPoint middle(int((label.Left + label.Width / 2) * pixels), int((label.Top + label.Height / 2) * pixels));
        ASSERT_EQ(image.pixel(middle), kRed) << t.name << " is not drawn where it stands";
        const QRect drawn = drawnAround(image, middle);
        const struct {
            const char *where;
            QPoint at;
            bool takes;
        } presses[] = {
            {"left edge", {drawn.left(), middle.y()}, true},
            {"right edge", {drawn.right(), middle.y()}, true},
            {"top edge", {middle.x(), drawn.top()}, true},
            {"bottom edge", {middle.x(), drawn.bottom()}, true},
            {"top-left corner", drawn.topLeft(), true},
            {"bottom-right corner", drawn.bottomRight(), true},
            {"left of it", {drawn.left() - 1, middle.y()}, false},
            {"right of it", {drawn.right() + 1, middle.y()}, false},
            {"above it", {middle.x(), drawn.top() - 1}, false},
            {"below it", {middle.x(), drawn.bottom() + 1}, false},
        };
        for (const auto &press : presses) {
            for (const Target &other : kTargets) {
                (form.controls.*other.flash).BorderStyle = Border::Solid;
                (form.controls.*other.flash).FillStyle = Fill::Solid;
            }
            x.click(origin + press.at);
            // The tick takes in all the input the server queued before it.
            tick();
            for (const Target &other : kTargets) {
                const bool pressed = !armed(form.controls.*other.flash);
                EXPECT_EQ(pressed, press.takes && &other == &t)
                    << "a press on device pixel " << press.at.x() << "," << press.at.y() << ", " << press.where
                    << " of " << t.name << " (drawn " << drawn.left() << "," << drawn.top() << " to "
                    << drawn.right() << "," << drawn.bottom() << ")" << (pressed ? " reached " : " missed ")
                    << other.name;
            }
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
