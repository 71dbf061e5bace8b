#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/attack_steps.h"

namespace {

using namespace logic;

class WholeRound : public FormTest {
protected:
    // A double-click on the window at `at`; the round's clock starts half a second later.
    void restartAt(std::int64_t at) { doubleClick(kBackground, at); }
};

TEST_F(WholeRound, roundFromStartUpWithNoPressEndsWithNineHitsAndRunAway)
{
    // The tick at k seconds performs step k + 1, sounding what the step table
    // says on the second itself and not a moment before; steps 2 to 21 run in
    // the 20 seconds and their 9 blows all land.
    std::vector<int> expected;
    for (int second = 1; second <= 20; ++second) {
        SCOPED_TRACE(::testing::Message() << second << " s");
        runTo(second * 1000 - 1);
        EXPECT_EQ(state().AttackStep, second);
        EXPECT_EQ(speaker.bursts, expected);
        runTo(second * 1000);
        EXPECT_EQ(state().AttackStep, second + 1);
        if (const int beeps = stepRow(second + 1).beeps)
            expected.push_back(beeps);
        EXPECT_EQ(speaker.bursts, expected);
    }
    EXPECT_EQ(speaker.bursts.size(), 9u);
    expectRoundOver(9, "Убегай");
}

// Each round after a double-click runs 19 animation ticks from where the
// cycle stood, and starts again from 0 hits.
struct RoundRow {
    int firstStep; // of the round's first animation tick
    std::int16_t hits;
    const char *verdict;
};

const RoundRow kRounds[] = {
    {22, 8, "ТЫ Неумееш"}, // 23 25 3 5 7 9 12 15
    {16, 9, "Убегай"},     // 17 19 21 23 25 3 5 7 9
    {10, 8, "ТЫ Неумееш"}, // 12 15 17 19 21 23 25 3
};

TEST_F(WholeRound, everyRoundStartsFromZeroHitsAndIsJudgedAtItsEnd)
{
    // The first animation tick after the clock shows 1 runs in phase 5000 and zeroes the count.
    runTo(20000);
    ASSERT_EQ(state().HitCount, 9);
    std::int64_t start = 22000;
    for (const RoundRow &row : kRounds) {
        SCOPED_TRACE(::testing::Message() << "round starting at step " << row.firstStep);
        const std::int16_t carried = state().HitCount;
        restartAt(start);
        runTo(start + 500);
        EXPECT_EQ(state().ClockCount, 1);
        EXPECT_EQ(roundPhase(), 5000);
        EXPECT_EQ(state().HitCount, carried);

        const std::size_t bursts = speaker.bursts.size();
        runTo(start + 1000);
        EXPECT_EQ(state().AttackStep, row.firstStep);
        EXPECT_EQ(state().HitCount, std::int16_t(speaker.bursts.size() - bursts));

        runTo(start + 18999);
        EXPECT_NE(controls().Timer1.Interval(), 0);
        runTo(start + 19000);
        EXPECT_EQ(speaker.bursts.size() - bursts, std::size_t(row.hits));
        expectRoundOver(row.hits, row.verdict);
        start += 25000;
    }
}

TEST_F(WholeRound, perfectRoundIsPraisedAndEarnsAHardOne)
{
    // Every target pressed in time: no hit, "ТЫ ХОРОШ", the opponent turns
    // tough and the praise gate opens.
    playRoundFrom(0, true);
    EXPECT_TRUE(speaker.bursts.empty());
    expectRoundOver(0, "ТЫ ХОРОШ", "КРУТОЙ ОН");
    EXPECT_EQ(controls().Timer5.Interval(), 1);
}

TEST_F(WholeRound, hardRoundWithNoPressSendsThePlayerToHospitalWhileItRuns)
{
    // 38 animation ticks in 19 s; "КРУТОЙ ОН" stays; 12 hits and more bring the hospital caption.
    playRoundFrom(0, true);
    ASSERT_EQ(roundPhase(), 2);
    restartAt(25000);
    int step = state().AttackStep;
    bool hospitalWhileRunning = false;
    for (int half = 1; half <= 38; ++half) {
        SCOPED_TRACE(half);
        runTo(25000 + 500 * half);
        step = step % 25 + 1;
        ASSERT_EQ(state().AttackStep, step);
        EXPECT_EQ(controls().Label2.Caption, "КРУТОЙ ОН");
        const int hits = state().HitCount;
        EXPECT_EQ(controls().Label1.Caption == "ИДИ в болницу", hits >= 12 && hits <= 22);
        if (hits >= 12 && state().ClockCount != 0)
            hospitalWhileRunning = true;
    }
    EXPECT_TRUE(hospitalWhileRunning);
    EXPECT_EQ(speaker.bursts.size(), 17u);
    expectRoundOver(17, "ИДИ в болницу", "КРУТОЙ ОН"); // zeroed at 26 s, then steps 23 .. 9 of the cycle

    // The round after it is back at normal speed with the kind opponent.
    restartAt(50000);
    EXPECT_EQ(controls().Timer1.Interval(), 1000);
    runTo(51000);
    EXPECT_EQ(controls().Label2.Caption, "ДОБРЫЙ ОН");
}

} // namespace
