#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/attack_steps.h"

namespace {

using namespace logic;

// The presses made on the shown target before its blow falls.
struct Presses {
    const char *name;
    std::vector<std::int16_t> buttons;
    bool blocks;
};

void PrintTo(const Presses &c, std::ostream *os) { *os << c.name; }

const Presses kPresses[] = {
    {"none", {}, false},
    {"left", {MouseButton::Left}, true},
    {"right", {MouseButton::Right}, false},
    {"middle", {MouseButton::Middle}, false},
    {"leftTwice", {MouseButton::Left, MouseButton::Left}, true},
    {"rightThenLeft", {MouseButton::Right, MouseButton::Left}, true},
    {"rightAndMiddle", {MouseButton::Right, MouseButton::Middle}, false},
};

class BlockingTable : public HandTickedForm,
                      public ::testing::WithParamInterface<std::tuple<Blow, Presses>> { };

TEST_P(BlockingTable, onlyALeftPressBeforeTheBlowBlocksIt)
{
    // A blocked blow sounds nothing, counts nothing and shows a flash that draws nothing.
    const auto &[blow, presses] = GetParam();
    const AttackPair &pair = *blow.pair;
    tickUntilStep(blow.shownAt());
    ASSERT_TRUE((controls().*pair.label).Visible);
    for (std::int16_t button : presses.buttons)
        pressTarget(pair.label, button);

    const std::vector<int> before = speaker.bursts;
    const int hits = state().HitCount;
    tickAnimation();
    const Shape &flash = controls().*pair.shape;
    EXPECT_TRUE(flash.Visible);
    std::vector<int> expected = before;
    if (presses.blocks) {
        EXPECT_EQ(state().StrikeFlag, 0);
        EXPECT_EQ(state().HitCount, hits);
        EXPECT_TRUE(drawsNothing(flash));
    } else {
        expected.push_back(blow.beeps);
        EXPECT_EQ(state().StrikeFlag, 1);
        EXPECT_EQ(state().HitCount, hits + 1);
        EXPECT_TRUE(armed(flash));
    }
    EXPECT_EQ(speaker.bursts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    BlowsAndPresses, BlockingTable,
    ::testing::Combine(::testing::ValuesIn(blowsOfTheCycle()), ::testing::ValuesIn(kPresses)),
    [](const auto &info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

TEST_F(HandTickedForm, pressingATargetTwiceEqualsPressingItOnce)
{
    // Two forms, one pressed once and one twice, stay alike through the blow.
    RecordingSpeaker otherSpeaker;
    Form1 twice(otherSpeaker);
    twice.load();
    for (int tick = 0; tick < 3; ++tick) { // to step 4: the right-punch target shows
        tickAnimation();
        twice.Timer1_Timer();
    }
    pressTarget(&Scene::Lab5);
    for (int n = 0; n < 2; ++n) {
        const Point p = centreOf(twice.controls.Lab5);
        twice.mouseDown(p, MouseButton::Left, kInputTime);
        twice.mouseUp(p, MouseButton::Left, kInputTime);
    }
    EXPECT_EQ(snapshot(form), snapshot(twice));
    tickAnimation();
    twice.Timer1_Timer();
    EXPECT_EQ(snapshot(form), snapshot(twice));
    EXPECT_EQ(speaker.bursts, otherSpeaker.bursts);
}

// Blows whose target stays shown after their check: a press then comes too late.
std::vector<Blow> blowsWithTargetShownAtTheCheck()
{
    std::vector<Blow> late;
    for (const Blow &blow : blowsOfTheCycle())
        if (blow.targetStaysShown)
            late.push_back(blow);
    return late;
}

class PressAfterTheCheck : public HandTickedForm,
                           public ::testing::WithParamInterface<Blow> { };

TEST_P(PressAfterTheCheck, hidesTheShownFlashButTheHitStays)
{
    // The landed blow was already counted; the press only makes its flash draw nothing.
    const Blow &blow = GetParam();
    const AttackPair &pair = *blow.pair;
    tickUntilStep(blow.checkedAt);
    ASSERT_EQ(state().StrikeFlag, 1);
    const int hits = state().HitCount;
    const std::vector<int> bursts = speaker.bursts;
    ASSERT_TRUE((controls().*pair.label).Visible);
    pressTarget(pair.label);
    const Shape &flash = controls().*pair.shape;
    EXPECT_TRUE(flash.Visible);
    EXPECT_TRUE(drawsNothing(flash));
    EXPECT_EQ(state().HitCount, hits);
    EXPECT_EQ(controls().Lab2.Caption, std::to_string(hits));
    tickAnimation(); // the next step throws no blow
    EXPECT_EQ(state().HitCount, hits);
    EXPECT_EQ(speaker.bursts, bursts);
}

INSTANTIATE_TEST_SUITE_P(Blows, PressAfterTheCheck, ::testing::ValuesIn(blowsWithTargetShownAtTheCheck()),
                         [](const auto &info) { return info.param.name; });

TEST_F(HandTickedForm, aTargetGoneByItsBlowsCheckCanNoLongerBlockIt)
{
    // The high kicks and the second left punch hide their target in the tick
    // that lands them: that tick sounds one more burst, and pressing the
    // target's spot then leaves the flash solid.
    int checked = 0;
    for (const Blow &blow : blowsOfTheCycle()) {
        if (blow.targetStaysShown)
            continue;
        SCOPED_TRACE(blow.name);
        tickUntilStep(blow.shownAt());
        ASSERT_TRUE((controls().*blow.pair->label).Visible);
        const std::vector<int> before = speaker.bursts;
        tickAnimation();
        EXPECT_FALSE((controls().*blow.pair->label).Visible);
        std::vector<int> expected = before;
        expected.push_back(blow.beeps);
        EXPECT_EQ(speaker.bursts, expected);
        pressTarget(blow.pair->label);
        EXPECT_TRUE(armed(controls().*blow.pair->shape));
        ++checked;
    }
    EXPECT_EQ(checked, 4); // steps 9, 19, 21 and 23
}

TEST_F(HandTickedForm, everyLandedBlowShowsAFullyReArmedFlash)
{
    // Late presses on every shown target whose blow is not next never leave a half-armed flash.
    std::map<int, const AttackPair *> checkedFlash; // step -> the pair its blow comes through
    for (const Blow &blow : blowsOfTheCycle())
        checkedFlash[blow.checkedAt] = blow.pair;

    int landed = 0;
    for (int tick = 0; tick < 75; ++tick) {
        const int next = state().AttackStep % 25 + 1;
        const auto check = checkedFlash.find(next);
        for (const AttackPair &pair : kPairs)
            if ((controls().*pair.label).Visible && (check == checkedFlash.end() || check->second != &pair))
                pressTarget(pair.label);
        const std::size_t bursts = speaker.bursts.size();
        tickAnimation();
        if (check == checkedFlash.end())
            continue;
        SCOPED_TRACE(::testing::Message() << "step " << next);
        ASSERT_EQ(speaker.bursts.size(), bursts + 1);
        EXPECT_TRUE(armed(controls().*check->second->shape));
        ++landed;
    }
    EXPECT_EQ(landed, 33);
}

} // namespace
