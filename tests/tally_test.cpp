/*
 * Checks TallyAndVerdict alone, with no form or clock: a Scene and a GameState are filled in by
 * hand, the function is called, and the count, captions and timer intervals are read back. Timer
 * intervals serve here as plain stored values, so nothing has to tick. The table-driven test makes
 * one call per row on fresh objects, while the last test calls twice on the same objects to show
 * the effect of the Timer5 gate.
 */
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "game/scoring.h"

namespace {

// A tally on a scene set up by hand: the phase, the animation rate, the count
// before and the tick's StrikeFlag; then the count and the three captions.
struct TallyCase {
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::int32_t phase;
    std::int32_t rate;
    std::int16_t hitsBefore;
    std::int16_t strike;
    std::int16_t hits;
    const char *verdict; // Label1
    const char *mood;    // Label2, which starts as "before"
    const char *counter; // Lab2
    std::int32_t phaseAfter;
    std::int32_t praiseGate; // Timer5
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TallyCase; without it a failing case is printed as raw bytes.
void PrintTo(const TallyCase &c, std::ostream *os) { *os << c.name; }

constexpr const char *kKind = "ДОБРЫЙ ОН";
constexpr const char *kTough = "КРУТОЙ ОН";
constexpr const char *kHospital = "ИДИ в болницу";

// The first five values are input and the other six are expected. With 7 hits and a strike in
// phase 5000 the result is 1, not 8 or 0, which pins zeroing before adding. A count of 11 gets no
// verdict in play but the hospital one when judged in phase 1.
const TallyCase kTallies[] = {
    // In play.
    {"firstTickAfterLoad", 0, 1000, 0, 0, 0, "", kKind, "0", 0, 0},
    {"roundStartZeroesWithoutStrike", 5000, 1000, 7, 0, 0, "", kKind, "0", 5000, 0},
    {"roundStartZeroesThenAddsStrike", 5000, 1000, 7, 1, 1, "", kKind, "1", 5000, 0},
    {"roundStartZeroesAHospitalCount", 5000, 1000, 15, 0, 0, "", kKind, "0", 5000, 0},
    {"tenHitsWithoutLeadingSpace", 1000, 1000, 9, 1, 10, "", kKind, "10", 1000, 0},
    {"elevenHitsNoVerdict", 1000, 1000, 10, 1, 11, "", kKind, "11", 1000, 0},
    {"twelveHitsGoToHospital", 1000, 1000, 11, 1, 12, kHospital, kKind, "12", 1000, 0},
    {"hospitalStaysWithoutStrike", 1000, 1000, 15, 0, 15, kHospital, kKind, "15", 1000, 0},
    {"twentyTwoHitsGoToHospital", 1000, 1000, 21, 1, 22, kHospital, kKind, "22", 1000, 0},
    {"twentyThreeHitsNoVerdict", 1000, 1000, 22, 1, 23, "", kKind, "23", 1000, 0},
    {"hospitalAtHardRate", 1000, 500, 13, 1, 14, kHospital, "before", "14", 1000, 0},
    {"noMoodAtHardRate", 1000, 500, 3, 0, 3, "", "before", "3", 1000, 0},
    {"noMoodWhileStopped", 1000, 0, 3, 0, 3, "", "before", "3", 1000, 0},
    {"countStopsAtTheTop", 1000, 1000, 32767, 1, 32767, "", kKind, "32767", 1000, 0},
    {"countReachesTheTop", 1000, 1000, 32766, 1, 32767, "", kKind, "32767", 1000, 0},
    {"toughWinsOverKindInPhase2", 2, 1000, 0, 0, 0, "", kTough, "0", 2, 0},
    // The round-end judgement: phase 1, animation stopped, no blow.
    {"judgedNoHits", 1, 0, 0, 0, 0, "ТЫ ХОРОШ", kTough, "0", 2, 1},
    {"judged1", 1, 0, 1, 0, 1, "ТЫ ХОРОШо", "before", "1", 1, 0},
    {"judged2", 1, 0, 2, 0, 2, "ТЫ НЕПЛОХО", "before", "2", 1, 0},
    {"judged3", 1, 0, 3, 0, 3, "ТЫ Слабак", "before", "3", 1, 0},
    {"judged4", 1, 0, 4, 0, 4, "ТЫ Размазня", "before", "4", 1, 0},
    {"judged5", 1, 0, 5, 0, 5, "ТЫ Лепёшка", "before", "5", 1, 0},
    {"judged6", 1, 0, 6, 0, 6, "ТЫ Катлета", "before", "6", 1, 0},
    {"judged7", 1, 0, 7, 0, 7, "ТЫ ЛОХ", "before", "7", 1, 0},
    {"judged8", 1, 0, 8, 0, 8, "ТЫ Неумееш", "before", "8", 1, 0},
    {"judged9", 1, 0, 9, 0, 9, "Убегай", "before", "9", 1, 0},
    {"judged10", 1, 0, 10, 0, 10, "Ты еще здесь", "before", "10", 1, 0},
    {"judged11", 1, 0, 11, 0, 11, kHospital, "before", "11", 1, 0},
    {"judged12", 1, 0, 12, 0, 12, kHospital, "before", "12", 1, 0},
    {"judged22", 1, 0, 22, 0, 22, kHospital, "before", "22", 1, 0},
    {"judged23", 1, 0, 23, 0, 23, "", "before", "23", 1, 0},
};

class Tally : public ::testing::TestWithParam<TallyCase> { };

TEST_P(Tally, turnsTheStrikeIntoTheCountAndTheCaptions)
{
    // Zero in phase 5000, add the strike, clear and rewrite the verdict, mood only at rate 1000.
    const TallyCase &c = GetParam();
    Scene s;
    GameState state;
    s.Timer3.setInterval(c.phase);
    s.Timer1.setInterval(c.rate);
    // The preset captions match no expected verdict or counter, so an empty verdict proves the
    // caption was cleared, and "before" in a row proves the mood was left alone.
    s.Label1.Caption = "stale verdict";
    s.Label2.Caption = "before";
    s.Lab2.Caption = "stale";
    state.HitCount = c.hitsBefore;
    state.StrikeFlag = c.strike;

    TallyAndVerdict(s, state);

    EXPECT_EQ(state.HitCount, c.hits);
    EXPECT_EQ(s.Label1.Caption, c.verdict);
    EXPECT_EQ(s.Label2.Caption, c.mood);
    EXPECT_EQ(s.Lab2.Caption, c.counter);
    EXPECT_EQ(s.Timer3.Interval(), c.phaseAfter);
    // Timer5 is not set above, so this compares against the value a new Scene starts with; only
    // judgedNoHits expects it to move, to 1.
    EXPECT_EQ(s.Timer5.Interval(), c.praiseGate);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tally, ::testing::ValuesIn(kTallies),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TallyPraise, youAreGoodNeedsTheGateStillAtOne)
{
    // Once a double-click has spent the gate (2), no tally praises a clean count.
    Scene s;
    GameState state;
    // Phase 1000 neither zeroes the count nor judges the round, so the praise below depends on the
    // gate.
    s.Timer3.setInterval(1000);
    s.Timer5.setInterval(1);
    TallyAndVerdict(s, state);
    EXPECT_EQ(s.Label1.Caption, "ТЫ ХОРОШ");
    // Only the gate changes between the two calls, and Label1 still holds the praise, so the
    // second call must clear it.
    s.Timer5.setInterval(2);
    TallyAndVerdict(s, state);
    EXPECT_EQ(s.Label1.Caption, "");
}

} // namespace
