#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "logic_fixture.h"

// The attack cycle as a player sees it, one row per step: the one table the
// cycle, blocking and whole-round tests read the blows from.
namespace logic {

// Where the right leg and foot stand: Shape4 Left/Top, Shape6 Left/Top.
struct Legs {
    float leg4Left, leg4Top, foot6Left, foot6Top;
};
inline constexpr Legs kHome{2880, 2400, 2880, 3000};
inline constexpr Legs kRaised{3000, 2000, 3000, 2600};
inline constexpr Legs kKick{2940, 1180, 2940, 1180};

// Shape5, the left foot: at rest or swollen for the low kick.
struct Foot {
    float width, height;
};
inline constexpr Foot kSmall{165, 135};
inline constexpr Foot kSwollen{265, 235};

// The scene after the tick that performs a step, with no press at all.
struct StepRow {
    int step;
    const char *targets;
    const char *flashes;
    float leftGlove;  // Shape11.Left
    float rightGlove; // Shape12.Left
    Legs legs;
    Foot foot;
    int beeps; // the burst the step's strike check sounds; 0: no check
};

// The boxer at rest, as the tick at load leaves him at step 1.
inline constexpr StepRow kRest{1, "", "", 2160, 3000, kHome, kSmall, 0};

// The tick after step 25 performs step 26, which wraps to 1 in the same tick:
// the cycle is 25 ticks long and its first punch lands on the second tick.
inline constexpr StepRow kCycle[] = {
    {2, "Lab6", "", 2280, 3000, kHome, kSmall, 0},
    {3, "Lab6", "Shape13", 2280, 3000, kHome, kSmall, 30},
    {4, "Lab5", "", 2160, 2800, kHome, kSmall, 0},
    {5, "Lab5", "Shape14", 2160, 2800, kHome, kSmall, 30},
    {6, "Lab3", "", 2160, 3000, kHome, kSwollen, 0},
    {7, "Lab3", "Shape15", 2160, 3000, kHome, kSwollen, 3},
    {8, "Lab7", "", 2160, 3000, kRaised, kSmall, 0},
    {9, "", "Shape16", 2160, 3000, kKick, kSmall, 3},
    {10, "", "", 2160, 3000, kHome, kSmall, 0},
    {11, "Lab5", "", 2160, 2800, kHome, kSmall, 0},
    {12, "Lab5", "Shape14", 2160, 2800, kHome, kSmall, 30},
    {13, "", "", 2160, 3000, kHome, kSmall, 0},
    {14, "Lab3", "", 2160, 3000, kHome, kSwollen, 0},
    {15, "Lab3", "Shape15", 2160, 3000, kHome, kSwollen, 30},
    {16, "Lab5", "", 2160, 2800, kHome, kSmall, 0},
    {17, "Lab5", "Shape14", 2160, 2800, kHome, kSmall, 30},
    {18, "Lab7", "", 2160, 3000, kRaised, kSmall, 0},
    {19, "", "Shape16", 2160, 3000, kKick, kSmall, 3},
    {20, "Lab6", "", 2280, 3000, kHome, kSmall, 0},
    {21, "", "Shape13", 2160, 3000, kHome, kSmall, 30},
    {22, "Lab7", "", 2160, 3000, kRaised, kSmall, 0},
    {23, "", "Shape16", 2160, 3000, kKick, kSmall, 3},
    {24, "Lab5", "", 2160, 2800, kHome, kSmall, 0},
    {25, "Lab5", "Shape14", 2160, 2800, kHome, kSmall, 30},
    {26, "", "", 2160, 3000, kHome, kSmall, 0},
};

// The row of the step a tick performs, 1 to 25 (1 is the rest of step 26).
inline const StepRow &stepRow(int step)
{
    return step == 1 ? kCycle[24] : kCycle[step - 2];
}

// One blow of the cycle, read off the table: the step that checks it, the
// attack pair it comes through and the burst it sounds when it lands.
struct Blow {
    std::string name; // e.g. highKickAt9
    int checkedAt;
    const AttackPair *pair;
    int beeps;
    bool targetStaysShown; // after the check, so a press then comes too late

    int shownAt() const { return checkedAt - 1; }
};

inline std::vector<Blow> blowsOfTheCycle()
{
    std::vector<Blow> blows;
    for (const StepRow &row : kCycle) {
        if (!row.beeps)
            continue;
        for (const AttackPair &pair : kPairs)
            if (row.flashes == std::string(pair.flash))
                blows.push_back({pair.blow + std::string("At") + std::to_string(row.step), row.step, &pair,
                                 row.beeps, row.targets == std::string(pair.target)});
    }
    return blows;
}

inline void PrintTo(const Blow &b, std::ostream *os) { *os << b.name; }

} // namespace logic
