#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

// Where the right leg and foot stand: Shape4 Left/Top, Shape6 Left/Top.
struct Legs {
    float leg4Left, leg4Top, foot6Left, foot6Top;
};
constexpr Legs kHome{2880, 2400, 2880, 3000};
constexpr Legs kRaised{3000, 2000, 3000, 2600};
constexpr Legs kKick{2940, 1180, 2940, 1180};

// Shape5, the left foot: at rest or swollen for the low kick.
struct Foot {
    float width, height;
};
constexpr Foot kSmall{165, 135};
constexpr Foot kSwollen{265, 235};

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

const StepRow kCycle[] = {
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
    {26, "", "", 2160, 3000, kHome, kSmall, 0}, // shares its tick with step 1
};

class AttackCycle : public HandTickedForm {
protected:
    void expectRow(const StepRow &row)
    {
        const Scene &s = controls();
        EXPECT_EQ(visibleTargets(s), row.targets);
        EXPECT_EQ(visibleFlashes(s), row.flashes);
        EXPECT_EQ(s.Shape11.Left, row.leftGlove);
        EXPECT_EQ(s.Shape12.Left, row.rightGlove);
        EXPECT_EQ(s.Shape4.Left, row.legs.leg4Left);
        EXPECT_EQ(s.Shape4.Top, row.legs.leg4Top);
        EXPECT_EQ(s.Shape6.Left, row.legs.foot6Left);
        EXPECT_EQ(s.Shape6.Top, row.legs.foot6Top);
        EXPECT_EQ(s.Shape5.Width, row.foot.width);
        EXPECT_EQ(s.Shape5.Height, row.foot.height);
    }
};

TEST_F(AttackCycle, everyTickPerformsTheNextStepOfTheTwentyFiveTickCycle)
{
    // Three whole cycles from start-up, with no press: the table every time round.
    const StepRow rest{1, "", "", 2160, 3000, kHome, kSmall, 0};
    {
        SCOPED_TRACE("at load");
        expectRow(rest);
        EXPECT_EQ(state().AttackStep, 1);
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const StepRow &row : kCycle) {
            SCOPED_TRACE(::testing::Message() << "cycle " << cycle << " step " << row.step);
            const std::vector<int> before = speaker.bursts;
            const int hits = state().HitCount;
            tickAnimation();
            expectRow(row);
            EXPECT_EQ(state().AttackStep, row.step == 26 ? 1 : row.step);
            std::vector<int> expected = before;
            if (row.beeps)
                expected.push_back(row.beeps);
            EXPECT_EQ(speaker.bursts, expected);
            EXPECT_EQ(state().StrikeFlag, row.beeps ? 1 : 0);
            EXPECT_EQ(state().HitCount, hits + (row.beeps ? 1 : 0));
            for (const auto &pair : kPairs) // a landed blow shows its flash solid
                if (row.beeps && row.flashes == std::string(pair.flash)) {
                    EXPECT_TRUE(armed(controls().*pair.shape));
                }
        }
    }
}

TEST_F(AttackCycle, stepTwentySixWrapsToStepOneAndTheNextTickPerformsStepTwo)
{
    // Never step 27 and never a second step 1: 25 ticks bring the cycle round.
    tickUntilStep(25);
    tickAnimation();
    EXPECT_EQ(state().AttackStep, 1);
    tickAnimation();
    EXPECT_EQ(state().AttackStep, 2);
    EXPECT_EQ(visibleTargets(controls()), "Lab6");
    for (int tick = 0; tick < 200; ++tick) {
        tickAnimation();
        ASSERT_GE(state().AttackStep, 1);
        ASSERT_LE(state().AttackStep, 25);
    }
}

TEST_F(AttackCycle, theFirstLeftPunchFallsOnTheSecondAnimationTick)
{
    // Step 2 on the first tick after load shows the target; step 3 lands the punch.
    tickAnimation();
    EXPECT_TRUE(speaker.bursts.empty());
    tickAnimation();
    EXPECT_EQ(speaker.bursts, std::vector<int>{30});
}

} // namespace
