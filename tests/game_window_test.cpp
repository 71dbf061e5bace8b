#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/blocking.h"
#include "game/form1.h"
#include "scene/geometry.h"
#include "support/recording_speaker.h"

// Qt's own entry for input from the window system, which QtTest drives too:
// the event goes through QGuiApplication (double-click detection included)
// and the window's dispatch, as X input does.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace {

using LabelRef = Label Scene::*;

Point centreOf(const Label &l) { return {float(l.Left) + float(l.Width) / 2, float(l.Top) + float(l.Height) / 2}; }

constexpr Point kBackground{4000, 2000};

// The real window over a form, fed input as the window system feeds it, with
// stamps on a window-system clock the test runs.
class WindowTest : public testing::Test {
protected:
    // roundOver: the first round played out first, so no timer runs and only
    // input changes the form.
    void open(bool roundOver)
    {
        form.load();
        if (roundOver) {
            while (const auto due = form.nextDue())
                form.advanceTo(*due);
        }
        window = std::make_unique<GameWindow>(form, clock);
        window->show();
        handle = window->windowHandle();
        ASSERT_TRUE(handle);
    }

    // The round over, then the animation ticked by hand until the left-punch
    // target shows; its blow falls at the next tick.
    void openWithLeftPunchTarget()
    {
        open(true);
        for (int guard = 0; guard < 30 && !form.controls.Lab6.Visible; ++guard)
            form.Timer1_Timer();
    }

    void send(QEvent::Type type, Qt::MouseButton button, Point at, std::uint32_t stamp)
    {
        const double pixelsPerTwip = window->screen()->logicalDotsPerInch() / 1440.0;
        const QPointF local(at.x * pixelsPerTwip, at.y * pixelsPerTwip);
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), held, button, type, Qt::NoModifier,
                            int(stamp));
    }

    // Gestures 1 s of stamps apart, so none joins the last into a double-click.
    void click(Point at, Qt::MouseButton button = Qt::LeftButton)
    {
        stamp += 1000;
        send(QEvent::MouseButtonPress, button, at, stamp);
        send(QEvent::MouseButtonRelease, button, at, stamp + 60);
    }

    void doubleClick(Point at)
    {
        stamp += 1000;
        for (std::uint32_t press : {stamp, stamp + 150}) {
            send(QEvent::MouseButtonPress, Qt::LeftButton, at, press);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, at, press + 60);
        }
    }

    RecordingSpeaker speaker;
    Form1 form{speaker};
    GameClock clock;
    std::unique_ptr<GameWindow> window;
    QWindow *handle = nullptr;
    std::uint32_t stamp = 7'000'000;
};

struct ButtonCase {
    const char *name;
    Qt::MouseButton button;
    bool blocks;
};

void PrintTo(const ButtonCase &c, std::ostream *os) { *os << c.name; }

class PressOnTarget : public WindowTest, public testing::WithParamInterface<ButtonCase> { };

TEST_P(PressOnTarget, onlyTheLeftButtonBlocks)
{
    // The left-punch target shown, pressed through the window, then its blow.
    const ButtonCase &c = GetParam();
    openWithLeftPunchTarget();
    ASSERT_TRUE(form.controls.Lab6.Visible);
    click(centreOf(form.controls.Lab6), c.button);
    const int hits = form.state.HitCount;
    const std::size_t bursts = speaker.bursts.size();
    form.Timer1_Timer();
    EXPECT_EQ(form.state.HitCount, c.blocks ? hits : hits + 1);
    EXPECT_EQ(speaker.bursts.size(), c.blocks ? bursts : bursts + 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PressOnTarget,
                         testing::Values(ButtonCase{"left", Qt::LeftButton, true},
                                         ButtonCase{"right", Qt::RightButton, false},
                                         ButtonCase{"middle", Qt::MiddleButton, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The window system places a press to a fraction of a logical pixel (at a
// fractional scale, a device pixel is such a fraction). The press belongs to
// the device pixel under that very point, not to the one under the nearest
// whole logical pixel.
struct FractionCase {
    const char *name;
    double fromEdge; // device pixels from the target's left or right edge
    bool fromRight;
    bool blocks;
};

void PrintTo(const FractionCase &c, std::ostream *os) { *os << c.name; }

class PressAtAFraction : public WindowTest, public testing::WithParamInterface<FractionCase> { };

TEST_P(PressAtAFraction, countsOnTheDevicePixelUnderIt)
{
    const FractionCase &c = GetParam();
    openWithLeftPunchTarget();
    ASSERT_TRUE(form.controls.Lab6.Visible);
    const double ratio = window->devicePixelRatioF();
    const double devicePixelsPerTwip = window->screen()->logicalDotsPerInch() / 1440.0 * ratio;
    const PixelRect drawn = devicePixels(form.controls.Lab6.bounds(), devicePixelsPerTwip);
    const double x = (c.fromRight ? drawn.right : drawn.left) + c.fromEdge;
    const QPointF local(x / ratio, (drawn.top + drawn.bottom) / 2.0 / ratio);
    stamp += 1000;
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, int(stamp));
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, int(stamp + 60));
    const int hits = form.state.HitCount;
    form.Timer1_Timer();
    EXPECT_EQ(form.state.HitCount, c.blocks ? hits : hits + 1) << "pressed at device x " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PressAtAFraction,
    testing::Values(FractionCase{"justLeftOfTheLeftEdge", -0.4, false, false},
                    FractionCase{"justInsideTheLeftEdge", 0.1, false, true},
                    FractionCase{"justInsideTheRightEdge", -0.4, true, true},
                    FractionCase{"justRightOfTheRightEdge", 0.1, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, aClickOnTheClockCountsOneTick)
{
    open(true);
    ASSERT_EQ(form.state.ClockCount, 0);
    click(centreOf(form.controls.Lab1));
    EXPECT_EQ(form.state.ClockCount, 1);
    EXPECT_EQ(form.controls.Lab1.Caption, "  1");
    click(centreOf(form.controls.Lab1), Qt::RightButton);
    EXPECT_EQ(form.state.ClockCount, 1);
}

struct DoubleClickCase {
    const char *name;
    LabelRef label; // empty: the window's background
    int clockTicks;  // a double-click on the clock counts its first click
};

void PrintTo(const DoubleClickCase &c, std::ostream *os) { *os << c.name; }

class DoubleClickThroughTheWindow : public WindowTest, public testing::WithParamInterface<DoubleClickCase> { };

TEST_P(DoubleClickThroughTheWindow, onlyTheBackgroundStartsARound)
{
    const DoubleClickCase &c = GetParam();
    open(true);
    ASSERT_FALSE(form.nextDue());
    ASSERT_TRUE(!c.label || (form.controls.*c.label).Visible) << c.name;
    doubleClick(c.label ? centreOf(form.controls.*c.label) : kBackground);
    EXPECT_EQ(form.controls.Timer2.Interval(), c.label ? 0 : 500);
    EXPECT_EQ(form.controls.Timer1.Interval(), c.label ? 0 : 1000);
    EXPECT_EQ(form.state.ClockCount, c.clockTicks);
}

INSTANTIATE_TEST_SUITE_P(Places, DoubleClickThroughTheWindow,
                         testing::Values(DoubleClickCase{"background", nullptr, 0},
                                         DoubleClickCase{"hitCounter", &Scene::Lab2, 0},
                                         DoubleClickCase{"mood", &Scene::Label2, 0},
                                         DoubleClickCase{"verdict", &Scene::Label1, 0},
                                         DoubleClickCase{"clock", &Scene::Lab1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, aDoubleClickOnAShownTargetStartsNothing)
{
    open(true);
    for (int guard = 0; guard < 30 && !form.controls.Lab5.Visible; ++guard)
        form.Timer1_Timer();
    ASSERT_TRUE(form.controls.Lab5.Visible);
    doubleClick(centreOf(form.controls.Lab5));
    EXPECT_EQ(form.controls.Timer2.Interval(), 0);
    EXPECT_FALSE(form.nextDue());
}

TEST_F(WindowTest, inputCountsFromWhenTheWindowSystemStampedIt)
{
    // Pointer motion handled at once ties the stamps to the game's clock;
    // a double-click made 100 ms later but handled after a 300 ms stall
    // restarts the round's timers from the moment it was made.
    open(false);
    const std::int64_t before = clock.now();
    send(QEvent::MouseMove, Qt::NoButton, kBackground, stamp);
    const std::int64_t after = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(QEvent::MouseButtonPress, Qt::LeftButton, kBackground, stamp + 10);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, kBackground, stamp + 40);
    send(QEvent::MouseButtonPress, Qt::LeftButton, kBackground, stamp + 100);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, kBackground, stamp + 130);
    ASSERT_EQ(form.controls.Timer2.Interval(), 500) << "no double-click reached the window";
    const auto due = form.nextDue();
    ASSERT_TRUE(due);
    EXPECT_GE(*due, before + 100 + 500);
    EXPECT_LE(*due, after + 100 + 500 + 1);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
