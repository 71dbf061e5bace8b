#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

// The first left punch: its target shows with the tick at 1 s and the blow
// falls with the tick at 2 s.
constexpr std::int64_t kBlow = 2000;
constexpr Point kTarget{2547, 1740}; // Lab6's middle

// A press made near the blow's tick, and how long after it the game got to
// it: the game had been told of no time past the press until then.
struct Timing {
    std::int64_t pressFromTick;
    std::int64_t handledLate;
    bool landed;
};

void PrintTo(const Timing &t, std::ostream *os)
{
    *os << "press " << t.pressFromTick << " ms from the tick, handled " << t.handledLate << " ms late";
}

// Handed in at once, a press is judged at the time it was made: ticks due by
// then run first, the blow due after it waits for it. Handed in after the
// game has run the blow's tick (a clock that woke first), it cannot take the
// tick back and counts from it: the blow has landed. A press at the tick's
// own millisecond comes after it.
constexpr Timing kTimings[] = {
    {-100, 0, false},   {-100, 50, false}, {-100, 100, true}, {-100, 500, true},
    {-1, 0, false},     {-1, 1, true},     {-1, 500, true},   {0, 0, true},
    {0, 500, true},     {1, 0, true},      {1, 500, true},
};

class JudgementTable : public FormTest, public testing::WithParamInterface<Timing> { };

TEST_P(JudgementTable, aPressCountsFromWhenItWasMadeOrFromATickThatRanFirst)
{
    const Timing t = GetParam();
    const std::int64_t made = kBlow + t.pressFromTick;
    runTo(kBlow - 200);
    ASSERT_TRUE(controls().Lab6.Visible);
    ASSERT_EQ(state().AttackStep, 2);
    // The game runs on to the time it gets to the press; handed in at once,
    // the press itself must bring the ticks due by its time.
    if (t.handledLate > 0)
        form.advanceTo(made + t.handledLate);
    form.mouseDown(kTarget, MouseButton::Left, made);
    form.mouseUp(kTarget, MouseButton::Left, made);
    runTo(kBlow + 500);
    ASSERT_EQ(state().AttackStep, 3); // the blow's step has run
    EXPECT_EQ(state().HitCount, t.landed ? 1 : 0);
    EXPECT_EQ(speaker.bursts.size(), t.landed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Presses, JudgementTable, testing::ValuesIn(kTimings), [](const auto &info) {
    const Timing t = info.param;
    const std::string when = t.pressFromTick < 0 ? "before" : t.pressFromTick == 0 ? "at" : "after";
    return when + std::to_string(t.pressFromTick < 0 ? -t.pressFromTick : t.pressFromTick) + "msFromTick_handled"
           + std::to_string(t.handledLate) + "msLate";
});

TEST_F(FormTest, anInputHandedInAfterATickThatRanIsJudgedAfterIt)
{
    // The window takes in queued input before running a tick; input that
    // still comes later cannot undo the tick, and counts from its time.
    runTo(kBlow + 300);
    ASSERT_EQ(state().HitCount, 1);
    form.mouseDown(kTarget, MouseButton::Left, kBlow - 100);
    form.mouseUp(kTarget, MouseButton::Left, kBlow - 100);
    EXPECT_EQ(state().HitCount, 1);
    EXPECT_EQ(form.nextDue(), 3000);
}

TEST_F(FormTest, aRestartHandledLateCountsItsTimersFromTheDoubleClick)
{
    // The round ends at 20 s; a double-click made at 21.3 s and handled at
    // 21.8 s brings the clock's first tick 500 ms after the double-click.
    runTo(21'000);
    ASSERT_FALSE(form.nextDue());
    click(kBackground, 21'300);
    form.mouseDown(kBackground, MouseButton::Left, 21'300);
    form.doubleClick(kBackground, 21'300);
    form.mouseUp(kBackground, MouseButton::Left, 21'300);
    form.advanceTo(21'800);
    EXPECT_EQ(state().ClockCount, 1);
    EXPECT_EQ(form.nextDue(), 22'300);
}

} // namespace
