#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logic_fixture.h"

namespace {

using namespace logic;

// One blow of the cycle: the step that shows its target and the burst it sounds.
struct Blow {
    const char *name;
    int pair; // index into kPairs
    int shownAt;
    int beeps;
};

void PrintTo(const Blow &c, std::ostream *os) { *os << c.name; }

const Blow kBlows[] = {
    {"leftPunchAt3", 0, 2, 30},   {"rightPunchAt5", 1, 4, 30},  {"lowKickAt7", 2, 6, 3},
    {"highKickAt9", 3, 8, 3},     {"rightPunchAt12", 1, 11, 30}, {"lowKickAt15", 2, 14, 30},
    {"rightPunchAt17", 1, 16, 30}, {"highKickAt19", 3, 18, 3},  {"leftPunchAt21", 0, 20, 30},
    {"highKickAt23", 3, 22, 3},   {"rightPunchAt25", 1, 24, 30},
};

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
    const AttackPair &pair = kPairs[blow.pair];
    tickUntilStep(blow.shownAt);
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
    ::testing::Combine(::testing::ValuesIn(kBlows), ::testing::ValuesIn(kPresses)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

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

// A blow whose target stays shown after its check: a press then comes too late.
struct LatePress {
    const char *name;
    int pair;
    int checkedAt;
};

void PrintTo(const LatePress &c, std::ostream *os) { *os << c.name; }

const LatePress kLatePresses[] = {
    {"leftPunchAt3", 0, 3},    {"rightPunchAt5", 1, 5}, {"rightPunchAt12", 1, 12},
    {"rightPunchAt17", 1, 17}, {"rightPunchAt25", 1, 25}, {"lowKickAt7", 2, 7},
    {"lowKickAt15", 2, 15},
};

class PressAfterTheCheck : public HandTickedForm,
                           public ::testing::WithParamInterface<LatePress> { };

TEST_P(PressAfterTheCheck, hidesTheShownFlashButTheHitStays)
{
    // The landed blow was already counted; the press only makes its flash draw nothing.
    const LatePress &c = GetParam();
    const AttackPair &pair = kPairs[c.pair];
    tickUntilStep(c.checkedAt);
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

INSTANTIATE_TEST_SUITE_P(Blows, PressAfterTheCheck, ::testing::ValuesIn(kLatePresses),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandTickedForm, highKickTargetIsGoneByTheTimeTheKickIsChecked)
{
    // After each high-kick tick the target is hidden, and pressing its spot then does nothing.
    for (int checkedAt : {9, 19, 23}) {
        SCOPED_TRACE(checkedAt);
        tickUntilStep(checkedAt - 1);
        ASSERT_TRUE(controls().Lab7.Visible);
        tickAnimation();
        EXPECT_FALSE(controls().Lab7.Visible);
        EXPECT_EQ(speaker.bursts.back(), 3);
        pressTarget(&Scene::Lab7);
        EXPECT_TRUE(armed(controls().Shape16));
    }
}

TEST_F(HandTickedForm, withNoPressElevenBlowsLandInEveryTwentyFiveTicks)
{
    // Any 25 ticks in a row, wherever they start, hold 11 landed blows.
    std::vector<int> struck;
    for (int tick = 0; tick < 100; ++tick) {
        tickAnimation();
        struck.push_back(state().StrikeFlag);
    }
    EXPECT_EQ(speaker.bursts.size(), 44u);
    for (std::size_t start = 0; start + 25 <= struck.size(); ++start) {
        int landed = 0;
        for (std::size_t i = start; i < start + 25; ++i)
            landed += struck[i];
        ASSERT_EQ(landed, 11) << "window from tick " << start;
    }
}

TEST_F(HandTickedForm, everyLandedBlowShowsAFullyReArmedFlash)
{
    // Late presses on every shown target whose blow is not next never leave a half-armed flash.
    std::map<int, int> checkedFlash; // step -> index into kPairs
    for (int step : {3, 21})
        checkedFlash[step] = 0;
    for (int step : {5, 12, 17, 25})
        checkedFlash[step] = 1;
    for (int step : {7, 15})
        checkedFlash[step] = 2;
    for (int step : {9, 19, 23})
        checkedFlash[step] = 3;

    int landed = 0;
    for (int tick = 0; tick < 75; ++tick) {
        const int next = state().AttackStep % 25 + 1;
        const auto check = checkedFlash.find(next);
        for (int p = 0; p < 4; ++p)
            if ((controls().*kPairs[p].label).Visible && (check == checkedFlash.end() || check->second != p))
                pressTarget(kPairs[p].label);
        const std::size_t bursts = speaker.bursts.size();
        tickAnimation();
        if (check == checkedFlash.end())
            continue;
        SCOPED_TRACE(::testing::Message() << "step " << next);
        ASSERT_EQ(speaker.bursts.size(), bursts + 1);
        EXPECT_TRUE(armed(controls().*kPairs[check->second].shape));
        ++landed;
    }
    EXPECT_EQ(landed, 33);
}

} // namespace
