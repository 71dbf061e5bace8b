#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

constexpr const char *kKind = "ДОБРЫЙ ОН";
constexpr const char *kTough = "КРУТОЙ ОН";

// A double-click on the window in each round phase, and the round that runs
// from it with no press. The game before it: the round from start-up played
// with no press (9 hits, over at 20 s) or perfectly (no hit, phase 2), then
// an earlier double-click if any.
struct DoubleClickRow {
    const char *name;
    bool perfectFirstRound;
    std::optional<std::int64_t> earlier;
    std::int64_t at;
    std::int32_t phase; // RoundPhase when double-clicked
    // Right after it.
    std::int32_t rate; // Timer1
    const char *mood;
    // The round it leads to: whether its first animation tick zeroes the hit
    // count, when the clock's 20 stops it (ms after the double-click), and
    // how it ends.
    bool zeroes;
    std::int64_t endsAfter;
    int lastStep;
    std::int16_t hits;
    const char *verdict;
    const char *moodAtEnd;
};

void PrintTo(const DoubleClickRow &c, std::ostream *os) { *os << c.name; }

const DoubleClickRow kDoubleClicks[] = {
    // Before the first clock tick: the clock shows 1 at 1 s, 2 at 1.5 s, 20 at 19.5 s.
    {"beforeTheFirstClockTick", false, {}, 500, 0, 1000, kKind, true, 19000, 20, 8, "ТЫ Неумееш", kKind},
    // The clock showing 1: its next tick is 2, so no animation tick runs in
    // phase 5000 and the last round's 9 hits carry on (9 + 23 25 3 5 7 9 12).
    {"clockShowingOne", false, 22000, 22700, 5000, 1000, kKind, false, 18500, 14, 16, "ИДИ в болницу", kKind},
    // A running round: the clock stays at 500 ms to the end (steps 7 .. 13).
    {"duringARound", false, {}, 5500, 1000, 1000, kKind, false, 7500, 13, 5, "ТЫ Лепёшка", kKind},
    // A round over with hits: a new round of 19 ticks (steps 22 .. 15).
    {"roundOver", false, {}, 22000, 1, 1000, kKind, true, 19000, 15, 8, "ТЫ Неумееш", kKind},
    // A perfect round over: the hard round, 38 ticks at 500 ms (steps 22 .. 9),
    // zeroed at its second tick, the first in phase 5000.
    {"perfectRoundOver", true, {}, 25000, 2, 500, kTough, true, 19000, 9, 17, "ИДИ в болницу", kTough},
    // The hard round's clock showing 1: back to one tick a second and the
    // kind opponent, and the hard round's count carries on.
    {"hardRoundClockShowingOne", true, 25000, 25700, 5000, 1000, kTough, false, 18500, 15, 8, "ТЫ Неумееш", kKind},
    // A hard round running (4 hits by step 6): one tick a second from here,
    // the clock at 500 ms to the end.
    {"duringAHardRound", true, 25000, 30200, 1000, 1000, kTough, false, 7000, 13, 7, "ТЫ ЛОХ", kKind},
};

class DoubleClickByPhase : public FormTest, public ::testing::WithParamInterface<DoubleClickRow> { };

TEST_P(DoubleClickByPhase, restartsBothTimersResetsNothingAndRunsTheRoundToItsEnd)
{
    const DoubleClickRow &c = GetParam();
    if (c.perfectFirstRound)
        playRoundFrom(0, true);
    if (c.earlier)
        doubleClick(kBackground, *c.earlier);
    runTo(c.at);
    ASSERT_EQ(roundPhase(), c.phase);
    const GameState before = state();
    const std::size_t burstsBefore = speaker.bursts.size();

    doubleClick(kBackground, c.at);
    EXPECT_EQ(controls().Timer1.Interval(), c.rate);
    EXPECT_EQ(controls().Timer2.Interval(), 500);
    EXPECT_EQ(controls().Timer5.Interval(), 2); // no praise from here on
    EXPECT_EQ(controls().Label2.Caption, c.mood);
    EXPECT_EQ(state().ClockCount, before.ClockCount);
    EXPECT_EQ(state().HitCount, before.HitCount);
    EXPECT_EQ(state().AttackStep, before.AttackStep);
    EXPECT_EQ(roundPhase(), c.phase);
    EXPECT_EQ(form.nextDue(), c.at + 500);

    runTo(c.at + 500);
    EXPECT_EQ(state().ClockCount, before.ClockCount + 1);
    runTo(c.at + 999);
    const std::size_t burstsBeforeSecondOne = speaker.bursts.size();

    runTo(c.at + c.endsAfter - 1);
    EXPECT_NE(controls().Timer2.Interval(), 0) << "the round ended early";
    runTo(c.at + c.endsAfter);
    expectRoundOver(c.hits, c.verdict, c.moodAtEnd);
    EXPECT_EQ(state().AttackStep, c.lastStep);
    // Every landed blow beeps once: the count holds the bursts since the
    // zeroing tick, or all since the double-click on top of the carried count.
    if (c.zeroes)
        EXPECT_EQ(std::size_t(c.hits), speaker.bursts.size() - burstsBeforeSecondOne);
    else
        EXPECT_EQ(std::size_t(c.hits), before.HitCount + speaker.bursts.size() - burstsBefore);
}

INSTANTIATE_TEST_SUITE_P(Phases, DoubleClickByPhase, ::testing::ValuesIn(kDoubleClicks),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
