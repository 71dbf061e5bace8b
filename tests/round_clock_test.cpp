#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

// The clock after its n-th tick of the round from start-up, with no press.
struct ClockRow {
    int count;
    const char *caption;
    std::int32_t phase;
};

const ClockRow kClock[] = {
    {1, "  1", 5000}, {2, "  2", 1000}, {3, "  3", 1000}, {4, "  4", 1000},
    {5, "  5", 1000}, {6, "  6", 1000}, {7, "  7", 1000}, {8, "  8", 1000},
    {9, "  9", 1000}, {10, " 10", 1000}, {11, " 11", 1000}, {12, " 12", 1000},
    {13, " 13", 1000}, {14, " 14", 1000}, {15, "15", 1000}, {16, "16", 1000},
    {17, "17", 1000}, {18, "18", 1000}, {19, "19", 1000}, {20, "20", 1},
};

class RoundClock : public FormTest {
protected:
    void clickClock(std::int64_t now) { click(centreOf(controls().Lab1), now); }
};

TEST_F(RoundClock, showsEachCountAndMovesThePhase)
{
    // "  1".."  9", " 10".." 14", then "15".."20"; phase 5000 at 1, 1000 from 2, 1 at 20.
    for (const ClockRow &row : kClock) {
        SCOPED_TRACE(row.count);
        runTo(row.count * 1000);
        EXPECT_EQ(controls().Lab1.Caption, row.caption);
        EXPECT_EQ(roundPhase(), row.phase);
        EXPECT_EQ(state().ClockCount, row.count == 20 ? 0 : row.count);
    }
    expectRoundOver(9, "Убегай");
}

TEST_F(RoundClock, clicksThatReachTwentyEndTheRoundAtOnce)
{
    // Seventeen quick clicks from count 3 stop both timers and judge the round.
    runTo(3000);
    ASSERT_EQ(state().ClockCount, 3);
    ASSERT_EQ(state().HitCount, 1); // the left punch at 2 s
    for (int n = 0; n < 17; ++n)
        clickClock(3100 + 10 * n);
    expectRoundOver(1, "ТЫ ХОРОШо");

    const std::string ended = snapshot(form);
    runTo(60000);
    EXPECT_EQ(snapshot(form), ended);
}

TEST_F(RoundClock, clicksAfterTheEndCountAgainAndRestartTheClockAlone)
{
    // Count 1 sets phase 5000, count 2 restarts the clock; it runs to 20 with the animation still.
    runTo(3000);
    for (int n = 0; n < 17; ++n)
        clickClock(3100 + 10 * n);
    const std::int16_t step = state().AttackStep;
    const std::vector<int> bursts = speaker.bursts;

    clickClock(61000);
    EXPECT_EQ(state().ClockCount, 1);
    EXPECT_EQ(controls().Lab1.Caption, "  1");
    EXPECT_EQ(roundPhase(), 5000);
    EXPECT_EQ(form.nextDue(), std::nullopt);

    clickClock(61500);
    EXPECT_EQ(state().ClockCount, 2);
    EXPECT_EQ(roundPhase(), 1000);
    EXPECT_EQ(controls().Timer2.Interval(), 1000);
    EXPECT_EQ(controls().Timer1.Interval(), 0);
    EXPECT_EQ(form.nextDue(), 62500);

    for (int count = 3; count <= 19; ++count) {
        runTo(61500 + (count - 2) * 1000);
        ASSERT_EQ(state().ClockCount, count);
    }
    runTo(79500);
    expectRoundOver(1, "ТЫ ХОРОШо"); // no animation tick, so phase 5000 zeroed nothing
    EXPECT_EQ(state().AttackStep, step);
    EXPECT_EQ(speaker.bursts, bursts);
}

} // namespace
