#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

class WholeRound : public FormTest {
protected:
    // Runs second by second to the end of the round; presses every shown
    // target half a second after each animation tick when asked to.
    void playRoundFrom(std::int64_t start, bool pressEveryTarget)
    {
        for (std::int64_t t = start + 1000; t <= start + 20000 && controls().Timer1.Interval(); t += 1000) {
            if (pressEveryTarget)
                for (const auto &pair : kPairs)
                    if ((controls().*pair.label).Visible)
                        pressTarget(pair.label, MouseButton::Left, t - 500);
            runTo(t);
        }
    }

    // A double-click on the window at `at`; the round's clock starts half a second later.
    void restartAt(std::int64_t at) { doubleClick(kBackground, at); }
};

TEST_F(WholeRound, roundFromStartUpWithNoPressEndsWithNineHitsAndRunAway)
{
    // Steps 2 to 21 run in the 20 seconds; their 9 blows all land.
    runTo(1999);
    EXPECT_TRUE(speaker.bursts.empty());
    runTo(2000);
    EXPECT_EQ(speaker.bursts, std::vector<int>{30});
    runTo(19999);
    EXPECT_NE(controls().Timer1.Interval(), 0);
    runTo(20000);

    EXPECT_EQ(speaker.bursts, (std::vector<int>{30, 30, 3, 3, 30, 30, 30, 3, 30}));
    EXPECT_EQ(state().HitCount, 9);
    EXPECT_EQ(state().AttackStep, 21);
    EXPECT_EQ(controls().Lab2.Caption, "9");
    EXPECT_EQ(controls().Label1.Caption, "Убегай");
    EXPECT_EQ(controls().Label2.Caption, "ДОБРЫЙ ОН");
    EXPECT_EQ(controls().Lab1.Caption, "20");
    EXPECT_EQ(roundPhase(), 1);
    EXPECT_EQ(state().ClockCount, 0);
    EXPECT_EQ(form.nextDue(), std::nullopt);
}

// Each round after a double-click runs 19 animation ticks from where the
// cycle stood, and starts again from 0 hits.
struct RoundRow {
    int firstStep; // of the round's first animation tick
    int hits;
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
        EXPECT_EQ(controls().Timer1.Interval(), 0);
        EXPECT_EQ(speaker.bursts.size() - bursts, std::size_t(row.hits));
        EXPECT_EQ(state().HitCount, row.hits);
        EXPECT_EQ(controls().Label1.Caption, row.verdict);
        EXPECT_EQ(controls().Label2.Caption, "ДОБРЫЙ ОН");
        start += 25000;
    }
}

TEST_F(WholeRound, perfectRoundIsPraisedAndEarnsAHardOne)
{
    // Every target pressed in time: no hit, "ТЫ ХОРОШ", and the opponent turns tough.
    playRoundFrom(0, true);
    EXPECT_TRUE(speaker.bursts.empty());
    EXPECT_EQ(state().HitCount, 0);
    EXPECT_EQ(controls().Label1.Caption, "ТЫ ХОРОШ");
    EXPECT_EQ(controls().Label2.Caption, "КРУТОЙ ОН");
    EXPECT_EQ(controls().Lab2.Caption, "0");
    EXPECT_EQ(roundPhase(), 2);
    EXPECT_EQ(controls().Timer5.Interval(), 1);

    // The next double-click starts the animation at two ticks a second.
    restartAt(25000);
    EXPECT_EQ(controls().Label2.Caption, "КРУТОЙ ОН");
    EXPECT_EQ(controls().Timer1.Interval(), 500);
    EXPECT_EQ(controls().Timer2.Interval(), 500);
    EXPECT_EQ(controls().Timer5.Interval(), 2);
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
    EXPECT_EQ(controls().Timer1.Interval(), 0);
    EXPECT_EQ(state().HitCount, 17); // zeroed at 26 s, then steps 23 .. 9 of the cycle
    EXPECT_EQ(speaker.bursts.size(), 17u);
    EXPECT_EQ(controls().Label1.Caption, "ИДИ в болницу");
    EXPECT_EQ(roundPhase(), 1);

    // The round after it is back at normal speed with the kind opponent.
    restartAt(50000);
    EXPECT_EQ(controls().Timer1.Interval(), 1000);
    runTo(51000);
    EXPECT_EQ(controls().Label2.Caption, "ДОБРЫЙ ОН");
}

} // namespace
