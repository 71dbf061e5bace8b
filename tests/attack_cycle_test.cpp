#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/attack_steps.h"

namespace {

using namespace logic;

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
    // Three whole cycles from start-up, with no press: the table every time
    // round. The first tick shows the first target and the second lands the
    // first punch; step 26 wraps to 1 in its own tick, so the next tick
    // performs step 2 again; each cycle lands 11 blows.
    {
        SCOPED_TRACE("at load");
        expectRow(kRest);
        EXPECT_EQ(state().AttackStep, 1);
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::size_t burstsBeforeCycle = speaker.bursts.size();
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
        EXPECT_EQ(speaker.bursts.size() - burstsBeforeCycle, 11u) << "cycle " << cycle;
    }
}

} // namespace
