#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

TEST(SceneAsCreated, onlyTheBoxerShowsAndEveryCaptionIsEmpty)
{
    // Before the tick at load: the boxer at rest, no target, no flash, no text.
    RecordingSpeaker speaker;
    Form1 form(speaker);
    const Scene &s = form.controls;

    for (Shape Scene::*part : {&Scene::Shape1, &Scene::Shape2, &Scene::Shape3, &Scene::Shape4,
                               &Scene::Shape5, &Scene::Shape6, &Scene::Shape7, &Scene::Shape8,
                               &Scene::Shape9, &Scene::Shape10, &Scene::Shape11, &Scene::Shape12})
        EXPECT_TRUE((s.*part).Visible);
    EXPECT_EQ(visibleTargets(s), "");
    EXPECT_EQ(visibleFlashes(s), "");
    for (const auto &pair : kPairs)
        EXPECT_TRUE(armed(s.*pair.shape)) << pair.flash;

    for (Label Scene::*text : {&Scene::Label1, &Scene::Label2, &Scene::Lab1, &Scene::Lab2})
        EXPECT_TRUE((s.*text).Visible);
    for (Label Scene::*label : {&Scene::Label1, &Scene::Label2, &Scene::Lab1, &Scene::Lab2,
                                &Scene::Lab3, &Scene::Lab5, &Scene::Lab6, &Scene::Lab7})
        EXPECT_EQ((s.*label).Caption, "");

    EXPECT_EQ(s.Timer1.Interval(), 1000);
    EXPECT_EQ(s.Timer2.Interval(), 1000);
    EXPECT_EQ(s.Timer3.Interval(), 0);
    EXPECT_EQ(s.Timer4.Interval(), 10000);
    EXPECT_EQ(s.Timer5.Interval(), 0);

    EXPECT_EQ(form.state.HitCount, 0);
    EXPECT_EQ(form.state.AttackStep, 0);
    EXPECT_EQ(form.state.ClockCount, 0);
    EXPECT_TRUE(speaker.bursts.empty());
}

TEST(SceneAtLoad, theTickAtLoadWritesTheMoodAndTheCountOnly)
{
    // Step 1 moves nothing; the tally shows the mood and "0"; the timers start.
    RecordingSpeaker speaker;
    Form1 form(speaker);
    Form1 untouched(speaker);
    form.load();
    const Scene &s = form.controls;
    EXPECT_EQ(s.Label2.Caption, "ДОБРЫЙ ОН");
    EXPECT_EQ(s.Lab2.Caption, "0");
    EXPECT_EQ(s.Label1.Caption, "");
    EXPECT_EQ(s.Lab1.Caption, "");
    EXPECT_EQ(form.state.AttackStep, 1);
    EXPECT_EQ(form.state.HitCount, 0);
    EXPECT_EQ(s.Timer3.Interval(), 0); // RoundPhase before the first clock tick
    EXPECT_EQ(form.nextDue(), 1000);

    untouched.controls.Label2.Caption = "ДОБРЫЙ ОН";
    untouched.controls.Lab2.Caption = "0";
    untouched.state.AttackStep = 1;
    EXPECT_EQ(snapshot(form), snapshot(untouched));
}

// Where a double-click lands, and whether it reaches the window's handler.
struct DoubleClickCase {
    const char *name;
    Point (*where)(const Scene &);
    int ticksBefore; // animation ticks by hand first, to show a target
    bool reachesWindow;
};

void PrintTo(const DoubleClickCase &c, std::ostream *os) { *os << c.name; }

const DoubleClickCase kDoubleClicks[] = {
    {"torso", [](const Scene &s) { return centreOf(s.Shape1); }, 0, true},
    {"head", [](const Scene &s) { return centreOf(s.Shape2); }, 0, true},
    {"leftGlove", [](const Scene &s) { return centreOf(s.Shape11); }, 0, true},
    {"rightGlove", [](const Scene &s) { return centreOf(s.Shape12); }, 0, true},
    {"background", [](const Scene &) { return kBackground; }, 0, true},
    {"hiddenLeftPunchTarget", [](const Scene &s) { return centreOf(s.Lab6); }, 0, true},
    {"hiddenHighKickTarget", [](const Scene &s) { return centreOf(s.Lab7); }, 0, true},
    {"hitCounter", [](const Scene &s) { return centreOf(s.Lab2); }, 0, false},
    {"verdict", [](const Scene &s) { return centreOf(s.Label1); }, 0, false},
    {"mood", [](const Scene &s) { return centreOf(s.Label2); }, 0, false},
    {"shownLeftPunchTarget", [](const Scene &s) { return centreOf(s.Lab6); }, 1, false},
    {"shownRightPunchTarget", [](const Scene &s) { return centreOf(s.Lab5); }, 3, false},
};

class DoubleClickRouting : public HandTickedForm,
                           public ::testing::WithParamInterface<DoubleClickCase> { };

TEST_P(DoubleClickRouting, reachesTheWindowOnlyWhereNoVisibleLabelLies)
{
    // Shapes and hidden labels let a double-click through; visible labels swallow it.
    const DoubleClickCase &c = GetParam();
    for (int i = 0; i < c.ticksBefore; ++i)
        tickAnimation();
    doubleClick(c.where(controls()), kInputTime);
    EXPECT_EQ(controls().Timer2.Interval(), c.reachesWindow ? 500 : 1000);
    EXPECT_EQ(state().ClockCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Points, DoubleClickRouting, ::testing::ValuesIn(kDoubleClicks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandTickedForm, pressOnAHiddenTargetReachesTheWindow)
{
    // Each target's spot, pressed while hidden, leaves its flash armed.
    for (const auto &pair : kPairs) {
        ASSERT_FALSE((controls().*pair.label).Visible) << pair.target;
        pressTarget(pair.label);
        EXPECT_TRUE(armed(controls().*pair.shape)) << pair.target;
    }
}

TEST_F(HandTickedForm, pressOnAShownTargetMarksOnlyItsOwnFlash)
{
    // The left-punch target over the glove takes the press and marks Shape13 alone.
    tickAnimation();
    ASSERT_EQ(visibleTargets(controls()), "Lab6");
    pressTarget(&Scene::Lab6);
    EXPECT_TRUE(drawsNothing(controls().Shape13));
    for (ShapeRef other : {&Scene::Shape14, &Scene::Shape15, &Scene::Shape16})
        EXPECT_TRUE(armed(controls().*other));
}

TEST_F(HandTickedForm, aPressBelongsToTheLabelDrawnOnItsDevicePixel)
{
    // At scale 1.5 the left-punch target's top edge, 1605 twips, falls at
    // 160.5 device pixels and is drawn from row 161: a press on row 160, whose
    // centre lies exactly on the edge in twips, reaches the window; one on
    // row 161 reaches the target.
    tickAnimation();
    ASSERT_EQ(visibleTargets(controls()), "Lab6");
    const double k = kStandardPixelsPerTwip * 1.5;
    form.setDevicePixelsPerTwip(k);
    for (const int row : {160, 161}) {
        const Point p = twipsAtPixelCentre(250, row, k);
        form.mouseDown(p, MouseButton::Left, kInputTime);
        form.mouseUp(p, MouseButton::Left, kInputTime);
        EXPECT_EQ(drawsNothing(controls().Shape13), row == 161) << "row " << row;
    }
}

// A press and a release, with the button and the labels they fall on.
struct ClickCase {
    const char *name;
    LabelRef pressOn;
    LabelRef releaseOn;
    std::int16_t button;
    bool advancesClock;
};

void PrintTo(const ClickCase &c, std::ostream *os) { *os << c.name; }

const ClickCase kClicks[] = {
    {"leftClickOnClock", &Scene::Lab1, &Scene::Lab1, MouseButton::Left, true},
    {"rightClickOnClock", &Scene::Lab1, &Scene::Lab1, MouseButton::Right, false},
    {"middleClickOnClock", &Scene::Lab1, &Scene::Lab1, MouseButton::Middle, false},
    {"pressOnClockReleaseOnCounter", &Scene::Lab1, &Scene::Lab2, MouseButton::Left, false},
    {"pressOnCounterReleaseOnClock", &Scene::Lab2, &Scene::Lab1, MouseButton::Left, false},
    {"leftClickOnCounter", &Scene::Lab2, &Scene::Lab2, MouseButton::Left, false},
    {"leftClickOnMood", &Scene::Label2, &Scene::Label2, MouseButton::Left, false},
    {"leftClickOnVerdict", &Scene::Label1, &Scene::Label1, MouseButton::Left, false},
};

class ClickRouting : public HandTickedForm, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(ClickRouting, onlyALeftClickOnTheClockAdvancesIt)
{
    // A click is a left press and release over the same label, and only Lab1 handles it.
    const ClickCase &c = GetParam();
    form.mouseDown(centreOf(controls().*c.pressOn), c.button, kInputTime);
    form.mouseUp(centreOf(controls().*c.releaseOn), c.button, kInputTime);
    EXPECT_EQ(state().ClockCount, c.advancesClock ? 1 : 0);
    EXPECT_EQ(controls().Lab1.Caption, c.advancesClock ? "  1" : "");
    EXPECT_EQ(controls().Timer2.Interval(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Clicks, ClickRouting, ::testing::ValuesIn(kClicks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormTest, clickOnTheClockDoesExactlyWhatAClockTickDoes)
{
    // Click by click and tick by tick, through a round's end and past it.
    RecordingSpeaker otherSpeaker;
    Form1 ticked(otherSpeaker);
    ticked.load();
    for (int n = 1; n <= 25; ++n) {
        click(centreOf(controls().Lab1), 100 + n);
        ticked.Timer2_Timer();
        ASSERT_EQ(snapshot(form), snapshot(ticked)) << "after " << n;
    }
}

TEST_F(FormTest, doubleClickOnTheClockAdvancesItOnce)
{
    // Its first click counts; the double-click itself is swallowed.
    doubleClick(centreOf(controls().Lab1), 300);
    EXPECT_EQ(state().ClockCount, 1);
    EXPECT_EQ(controls().Timer2.Interval(), 1000);
    EXPECT_EQ(controls().Timer1.Interval(), 1000);
}

TEST_F(FormTest, keysDoNothing)
{
    // A form given key presses plays exactly like one that is given none.
    RecordingSpeaker otherSpeaker;
    Form1 quiet(otherSpeaker);
    quiet.load();
    for (std::int64_t t = 250; t <= 25000; t += 500) {
        form.keyDown(std::int16_t(t % 120), std::int16_t(t % 8), t);
        runTo(t + 250);
        logic::runTo(quiet, t + 250);
        ASSERT_EQ(snapshot(form), snapshot(quiet)) << "at " << t;
    }
    EXPECT_EQ(speaker.bursts, otherSpeaker.bursts);
}

} // namespace
