#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "game/blocking.h"
#include "game/game_state.h"
#include "web/page_game.h"

// Each block's reaction time, kept beside the page's game: driven as the
// page's script drives it, on a hand-driven page clock. Frames reach the screen
// when the test says so, as the script reports them.

namespace {

constexpr double kOrigin = 873.25; // performance.now() at load
constexpr double kFrameLag = 11.5; // from a frame's drawing to the screen

struct Page final : PageHost {
    std::vector<double> arms;
    int frames = 0;
    std::vector<int> watched; // the frames whose way to the screen is watched
    int reports = 0;
    void draw(const std::vector<double> &, bool watch) override
    {
        ++frames;
        if (watch)
            watched.push_back(frames);
    }
    void arm(double dueMs) override { arms.push_back(dueMs); }
    void burst(int, std::int64_t) override {}
    void reactions(const ReactionLog &) override { ++reports; }
};

// Each target's centre, in CSS pixels at scale 1.
struct Place {
    double x, y;
};
std::optional<Place> targetPlace(const Scene &s)
{
    if (s.Lab6.Visible)
        return Place{170, 116};
    if (s.Lab5.Visible)
        return Place{198, 114};
    if (s.Lab3.Visible)
        return Place{175, 209};
    if (s.Lab7.Visible)
        return Place{205, 178};
    return std::nullopt;
}

// A page with the game, and a player who presses each target `reactMs`
// after its frame reached the screen.
struct Play {
    Page page;
    PageGame game{kOrigin, {}, page};
    double last = kOrigin; // the page's clock at the last wake or input

    double now() const { return page.arms.back(); }
    // Wakes at the armed time; the frame drawn reaches the screen kFrameLag
    // later.
    void tick()
    {
        last = now();
        game.wake(last);
        game.frameShown(page.frames, last + kFrameLag);
    }
    void press(Place p, double stampMs, std::int16_t button = MouseButton::Left)
    {
        game.input(PageInput::Down, p.x, p.y, button, stampMs);
        game.input(PageInput::Up, p.x, p.y, button, stampMs + 40);
    }
    // Ticks until a target shows that is not the one at pressedX (the
    // low-kick target stays up past its blow); the time its frame showed.
    std::optional<double> nextTarget(double &pressedX)
    {
        while (!game.reactions().roundOver()) {
            tick();
            const auto place = targetPlace(game.form().controls);
            if (!place)
                pressedX = -1;
            else if (place->x != pressedX) {
                pressedX = place->x;
                return last + kFrameLag;
            }
        }
        return std::nullopt;
    }
    // Until the round is over, blocking every target `reactMs` after it
    // showed, but letting each `landEvery`-th blow land.
    void playRound(double reactMs, int landEvery = 0)
    {
        double pressedX = -1;
        for (int n = 1;; ++n) {
            const auto shownAt = nextTarget(pressedX);
            if (!shownAt)
                return;
            if (!landEvery || n % landEvery)
                press(*targetPlace(game.form().controls), *shownAt + reactMs);
        }
    }
    // Long after the round ended.
    void doubleClick()
    {
        last += 2000;
        game.input(PageInput::DoubleClick, 20, 200, 0, last);
    }
};

std::vector<std::optional<double>> times(const ReactionLog &log)
{
    std::vector<std::optional<double>> t;
    for (const BlowResult &r : log.round())
        t.push_back(r.reactionMs);
    return t;
}

// The left-punch target shows at 1 s and its frame reaches the screen at
// 1011.5; the punch falls at 2 s.
TEST(ReactionLog, aBlockIsTimedFromTheTargetsFrameOnTheScreenToThePresssOwnStamp)
{
    struct Case {
        const char *what;
        std::vector<std::pair<double, std::int16_t>> presses; // game ms, button
        std::optional<double> reaction;
        bool blocked;
    };
    for (const Case &c : std::vector<Case>{
             {"one press", {{1300, MouseButton::Left}}, 1300 - 1000 - kFrameLag, true},
             {"only the first press that blocks counts",
              {{1250, MouseButton::Left}, {1400, MouseButton::Left}}, 1250 - 1000 - kFrameLag, true},
             {"a right press blocks nothing and does not count",
              {{1200, MouseButton::Right}, {1450, MouseButton::Left}}, 1450 - 1000 - kFrameLag, true},
             {"a blow that lands has no time", {{1200, MouseButton::Right}}, std::nullopt, false},
             {"a press before the frame showed is timed from it all the same",
              {{1005, MouseButton::Left}}, 1005 - 1000 - kFrameLag, true},
         }) {
        Play p;
        p.tick(); // 1 s: the target
        for (const auto &[at, button] : c.presses)
            // Handled late, long after it was made: its stamp is what counts.
            p.press({170, 116}, kOrigin + at, button);
        // Known as the block is made, before the blow falls; a guess before
        // the target showed times nothing.
        const auto last = c.reaction && *c.reaction >= 0 ? c.reaction : std::nullopt;
        EXPECT_EQ(p.game.reactions().lastBlock(), last) << c.what;
        p.tick(); // 2 s: the punch
        const auto &round = p.game.reactions().round();
        ASSERT_EQ(round.size(), 1u) << c.what;
        EXPECT_EQ(round[0].blow, Blow::LeftPunch);
        EXPECT_EQ(round[0].at, 2000);
        EXPECT_EQ(round[0].blocked, c.blocked) << c.what;
        ASSERT_EQ(round[0].reactionMs.has_value(), c.reaction.has_value()) << c.what;
        if (c.reaction) {
            EXPECT_DOUBLE_EQ(*round[0].reactionMs, *c.reaction) << c.what;
        }
    }
}

// The target's frame is what counts, not its tick's due time: a tick run
// late, or a frame slow to reach the screen, starts the time later.
TEST(ReactionLog, theTargetIsTimedFromItsFrameNotItsTick)
{
    Play p;
    p.game.wake(kOrigin + 1000 + 180); // the thread was busy at the tick's due time
    p.game.frameShown(p.page.frames, kOrigin + 1000 + 180 + 25);
    p.press({170, 116}, kOrigin + 1500);
    p.tick();
    ASSERT_EQ(p.game.reactions().round().size(), 1u);
    EXPECT_DOUBLE_EQ(*p.game.reactions().round()[0].reactionMs, 1500 - 1205);
    EXPECT_DOUBLE_EQ(*p.game.reactions().round()[0].onsetPageMs, kOrigin + 1205);
}

// The game's clock stands still while the page is hidden: so does the time.
TEST(ReactionLog, timeWhileHiddenIsLeftOut)
{
    Play p;
    p.tick(); // 1 s: the target, on the screen at 1011.5
    p.game.hide(kOrigin + 1100);
    p.game.show(kOrigin + 9100); // 8 s hidden
    p.game.frameShown(p.page.frames, kOrigin + 9110);
    p.press({170, 116}, kOrigin + 9300);
    p.tick(); // the punch, at 2 s of game time
    ASSERT_EQ(p.game.reactions().round().size(), 1u);
    EXPECT_DOUBLE_EQ(*p.game.reactions().round()[0].reactionMs, 9300 - 8000 - 1011.5);
}

// A thread busy across both the target's tick and its blow's: the target
// never reached the screen, so a press that blocked it has no time.
TEST(ReactionLog, aTargetNeverOnTheScreenGivesNoTime)
{
    Play p;
    p.press({170, 116}, kOrigin + 1500); // runs the tick at 1 s first
    p.game.wake(kOrigin + 2300);
    ASSERT_EQ(p.game.reactions().round().size(), 1u);
    EXPECT_TRUE(p.game.reactions().round()[0].blocked);
    EXPECT_FALSE(p.game.reactions().round()[0].reactionMs.has_value());
}

// A whole round: every blow in order, the round's median and best, the best
// since the page opened; a perfect round earns the hard one, whose
// half-second targets are timed too; a new round starts a new list.
TEST(ReactionLog, roundsListEveryBlowAndSumUpAtTheEnd)
{
    Play p;
    p.playRound(260, 3); // every third blow lands
    const ReactionLog &log = p.game.reactions();
    ASSERT_TRUE(log.roundOver());
    const auto first = times(log);
    ASSERT_GE(first.size(), 8u);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], (i + 1) % 3 ? std::optional<double>(260) : std::nullopt) << "blow " << i;
    EXPECT_DOUBLE_EQ(log.median().value(), 260);
    EXPECT_DOUBLE_EQ(log.bestEver().value(), 260);
    EXPECT_GT(p.game.form().state.HitCount, 0);

    // The next round: every blow blocked.
    p.doubleClick();
    EXPECT_FALSE(log.roundOver());
    EXPECT_TRUE(log.round().empty()) << "a new round starts a new list";
    p.playRound(240);
    ASSERT_EQ(roundPhase(p.game.form().controls), RoundPhase::Perfect);
    EXPECT_DOUBLE_EQ(log.best().value(), 240);
    EXPECT_DOUBLE_EQ(log.bestEver().value(), 240);

    // The hard round: targets for half a second, pressed 150 ms after each
    // showed.
    p.doubleClick();
    p.playRound(150);
    const auto hard = times(log);
    ASSERT_GT(hard.size(), first.size()) << "the hard round throws twice the blows";
    for (const auto &t : hard)
        EXPECT_EQ(t, std::optional<double>(150));
    EXPECT_DOUBLE_EQ(log.median().value(), 150);
    EXPECT_DOUBLE_EQ(log.bestEver().value(), 150);
}

TEST(ReactionLog, theMedianOfAnEvenCountIsTheMeanOfTheMiddleTwo)
{
    ReactionLog log;
    EXPECT_FALSE(log.median().has_value());
    EXPECT_FALSE(log.best().has_value());
    Play p;
    // Left punch 300, right punch 200, low kick 250, high kick 100 after
    // their frames: sorted 100 200 250 300, median 225.
    double pressedX = -1;
    for (const double react : {300.0, 200.0, 250.0, 100.0}) {
        const double shownAt = p.nextTarget(pressedX).value();
        p.press(*targetPlace(p.game.form().controls), shownAt + react);
    }
    p.tick(); // the high kick falls
    EXPECT_EQ(times(p.game.reactions()),
              (std::vector<std::optional<double>>{300.0, 200.0, 250.0, 100.0}));
    EXPECT_DOUBLE_EQ(p.game.reactions().median().value(), 225);
    EXPECT_DOUBLE_EQ(p.game.reactions().best().value(), 100);
}

// The readout is told only when what it shows changed, after the frame.
TEST(ReactionLog, thePageIsToldOnlyOfChanges)
{
    Play p;
    p.tick(); // 1 s: the target
    EXPECT_EQ(p.page.reports, 0);
    p.press({170, 116}, kOrigin + 1300);
    EXPECT_EQ(p.page.reports, 1) << "a block is shown as it is made";
    p.press({170, 116}, kOrigin + 1400);
    EXPECT_EQ(p.page.reports, 1) << "a second press blocks nothing more";
    p.tick(); // 2 s: the punch
    EXPECT_EQ(p.page.reports, 2);
    p.tick(); // 3 s: nothing falls
    EXPECT_EQ(p.page.reports, 2);
}

// Only a frame that shows a target for the first time is watched on its way
// to the screen, so the page spends nothing on the others: one a target, in
// a round where every blow lands.
TEST(ReactionLog, onlyAFrameThatFirstShowsATargetIsWatched)
{
    Play p;
    std::size_t targets = 0;
    double shownX = -1; // the target last shown; the low kick's stays up past its blow
    while (!p.game.reactions().roundOver()) {
        const std::size_t before = p.page.watched.size();
        p.tick();
        const auto place = targetPlace(p.game.form().controls);
        const bool fresh = place && place->x != shownX;
        shownX = place ? place->x : -1;
        targets += fresh;
        EXPECT_EQ(p.page.watched.size() - before, fresh ? 1u : 0u) << "at " << p.last - kOrigin << " ms";
    }
    EXPECT_GE(targets, 4u);
    EXPECT_EQ(p.page.watched.size(), targets);
    EXPECT_GT(p.page.frames, int(2 * targets));
}

// The latest block starts afresh with each round.
TEST(ReactionLog, theLatestBlockIsTheRoundsOwn)
{
    Play p;
    p.playRound(260);
    EXPECT_DOUBLE_EQ(p.game.reactions().lastBlock().value(), 260);
    p.doubleClick();
    EXPECT_FALSE(p.game.reactions().lastBlock().has_value());
}

} // namespace
