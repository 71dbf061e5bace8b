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

// A press made near the blow's tick, and how long the game took to get to it:
// the game was held still from before the press until then.
struct Timing {
    std::int64_t pressFromTick;
    std::int64_t handledLate;
};

void PrintTo(const Timing &t, std::ostream *os)
{
    *os << "press " << t.pressFromTick << " ms from the tick, handled " << t.handledLate << " ms late";
}

class JudgementTable : public FormTest, public testing::WithParamInterface<Timing> { };

TEST_P(JudgementTable, aPressIsJudgedAtTheTimeItWasMade)
{
    // Ticks due by the press run first; the blow due after it waits, however
    // late the game gets to both. A press at the tick's own millisecond
    // comes after it.
    const Timing t = GetParam();
    const std::int64_t made = kBlow + t.pressFromTick;
    runTo(kBlow - 2);
    ASSERT_TRUE(controls().Lab6.Visible);
    form.mouseDown(kTarget, MouseButton::Left, made);
    form.mouseUp(kTarget, MouseButton::Left, made);
    form.advanceTo(made + t.handledLate);
    runTo(kBlow + 500);
    ASSERT_EQ(state().AttackStep, 3); // the blow's step has run
    const bool landed = t.pressFromTick >= 0;
    EXPECT_EQ(state().HitCount, landed ? 1 : 0);
    EXPECT_EQ(speaker.bursts.size(), landed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, JudgementTable,
    testing::ValuesIn([] {
        std::vector<Timing> all;
        for (const std::int64_t from : {-1, 0, 1})
            for (const std::int64_t late : {0, 50, 500})
                all.push_back({from, late});
        return all;
    }()),
    [](const auto &info) {
        const Timing t = info.param;
        const std::string when = t.pressFromTick < 0 ? "before" : t.pressFromTick == 0 ? "at" : "after";
        return when + "Tick_handled" + std::to_string(t.handledLate) + "msLate";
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
