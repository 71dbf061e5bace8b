#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/blocking.h"
#include "web/page_game.h"

// The web page's game, driven as the page's script drives it: times on the
// page's performance clock, places in CSS pixels of the canvas. The page's
// clock starts well away from 0, as performance.now() does at load.

namespace {

constexpr double kOrigin = 873.25; // performance.now() at load

struct RecordingPage final : PageHost {
    std::vector<double> arms; // due times on the page's clock
    std::vector<std::pair<int, std::int64_t>> bursts; // beeps, blow's game time
    int frames = 0;
    int draws = 0; // frames handed over, empty or not
    std::vector<double> frame; // the last frame's drawing calls

    void draw(const std::vector<double> &ops, bool) override
    {
        ++draws;
        frames += !ops.empty();
        frame = ops;
    }
    void arm(double dueMs) override { arms.push_back(dueMs); }
    void burst(int beeps, std::int64_t blowAt) override { bursts.emplace_back(beeps, blowAt); }
};

TEST(PageGame, armsEachWakeFromTheTicksDueTimeHoweverLateTheLastOne)
{
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    ASSERT_EQ(page.arms, std::vector<double>{kOrigin + 1000});
    EXPECT_EQ(page.frames, 1); // the first frame, before any tick
    // Woken late by these many ms: the next wake is still armed for the next
    // whole second of game time, as a time and not a delay, so the script
    // measures the delay when it sets the timer. While a target shows, the
    // wake comes the grace later.
    struct Case {
        double wokenAt; // game ms
        double due; // game ms
        bool targetShown;
    };
    for (const Case c : {Case{1000.0, 2000, true}, Case{2045.5, 3000, true}, Case{3008.25, 4000, true},
                         Case{4999.0, 5000, true}, Case{8000.5, 9000, false}, Case{9000.0, 10000, false},
                         Case{10000.0, 11000, true}}) {
        game.wake(kOrigin + c.wokenAt);
        EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + c.due + (c.targetShown ? PageGame::kInputGraceMs : 0))
            << "woken at " << c.wokenAt;
    }
    EXPECT_EQ(game.form().state.AttackStep, 11);
}

TEST(PageGame, aWakeJustBeforeTheDueTimeRunsNoTickAndArmsAgain)
{
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    game.wake(kOrigin + 999.75);
    EXPECT_EQ(game.form().state.AttackStep, 1);
    EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + 1000);
    game.wake(kOrigin + 1000);
    EXPECT_EQ(game.form().state.AttackStep, 2);
}

TEST(PageGame, eachBurstCarriesItsBlowsTimeWhenTheWakeComesLate)
{
    // No wake for 6.5 s: the left punch (2 s), the right punch (4 s) and the
    // low kick (6 s) all land in the one late wake.
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    game.wake(kOrigin + 6500);
    const std::vector<std::pair<int, std::int64_t>> expected = {{30, 2000}, {30, 4000}, {3, 6000}};
    EXPECT_EQ(page.bursts, expected);
    EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + 7000 + PageGame::kInputGraceMs);
}

// A press reaches the page a few ms after it was made. One made just before
// the blow, still on its way when the blow's tick falls due, blocks it; one
// made just after does not, however soon it arrives.
TEST(PageGame, aPressOnItsWayWhenTheBlowFallsDueIsHandledBeforeTheBlow)
{
    struct Case {
        double stamp; // game ms
        double arrives; // game ms
        bool blocked;
    };
    for (const Case c : {Case{1999.5, 2003, true}, Case{1998, 2000.5, true}, Case{2000.5, 2003, false}}) {
        RecordingPage page;
        PageGame game(kOrigin, {}, page);
        game.wake(page.arms.back()); // the tick at 1 s shows the left punch's target
        // The browser runs whichever comes first: the wake or the press.
        if (page.arms.back() <= kOrigin + c.arrives)
            game.wake(page.arms.back());
        game.input(PageInput::Down, 170, 116, MouseButton::Left, kOrigin + c.stamp); // on Lab6
        game.wake(kOrigin + 2300);
        EXPECT_EQ(game.form().state.HitCount, c.blocked ? 0 : 1) << "made at " << c.stamp;
    }
}

// Lab6, the left punch's target, covers device pixels 242..267 across at
// ratio 1.5 (2420 to 2675 twips, 0.1 device pixels a twip) and is shown
// from 1 s to the blow at 2 s.
TEST(PageGame, aPressIsJudgedWhenAndWhereItWasMade)
{
    struct Case {
        const char *what;
        double x; // CSS pixels
        double stamp; // game ms
        bool blocked;
    };
    for (const Case c : {
             Case{"on the target's first column", 242.2 / 1.5, 1999.9, true},
             Case{"on its last column", 267.9 / 1.5, 1500, true},
             Case{"a column left of it", 241.8 / 1.5, 1500, false},
             Case{"a column right of it", 268.1 / 1.5, 1500, false},
             Case{"at the blow's own tick", 250 / 1.5, 2000, false},
             Case{"before the target shows", 250 / 1.5, 999.9, false},
         }) {
        RecordingPage page;
        PageGame game(kOrigin, {1.5, 1.5}, page);
        // Handled only after the blow's tick fell due and with no wake since
        // the load, as on a page whose thread was busy all along.
        game.input(PageInput::Down, c.x, 175 / 1.5, MouseButton::Left, kOrigin + c.stamp);
        game.wake(kOrigin + 2300);
        EXPECT_EQ(game.form().state.HitCount, c.blocked ? 0 : 1) << c.what;
        EXPECT_EQ(page.bursts.size(), c.blocked ? 0u : 1u) << c.what;
    }
}

// Hidden, the game's clock stops: no tick, no blow, no beep, nothing armed.
// Shown again, it goes on from the very moment it stopped: the left-punch
// target, shown at 1 s and hidden at 1.6 s, still has 0.4 s, and a press in
// that time blocks the punch.
TEST(PageGame, hiddenTheClockStopsAndShownItGoesOnFromTheMomentItStopped)
{
    for (const bool pressed : {false, true}) {
        RecordingPage page;
        PageGame game(kOrigin, {}, page);
        game.wake(page.arms.back()); // the tick at 1 s shows the left-punch target
        const auto step = game.form().state.AttackStep;
        game.hide(kOrigin + 1600);
        EXPECT_TRUE(game.hidden());
        EXPECT_EQ(page.arms.back(), -1);
        // A timer already on its way, and a press, change nothing while hidden.
        game.wake(kOrigin + 2008);
        game.input(PageInput::Down, 170, 116, MouseButton::Left, kOrigin + 2100); // on Lab6
        game.wake(kOrigin + 60000);
        EXPECT_EQ(game.form().state.AttackStep, step);
        EXPECT_TRUE(page.bursts.empty());
        EXPECT_TRUE(targetShown(game.form().controls));

        const int frames = page.frames;
        game.show(kOrigin + 61000);
        EXPECT_EQ(page.frames, frames + 1);
        EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + 61400 + PageGame::kInputGraceMs);
        game.wake(kOrigin + 61399.5);
        EXPECT_TRUE(targetShown(game.form().controls)) << "the target's last 0.4 s were cut short";
        if (pressed)
            game.input(PageInput::Down, 170, 116, MouseButton::Left, kOrigin + 61399);
        game.wake(page.arms.back());
        EXPECT_EQ(game.form().state.HitCount, pressed ? 0 : 1);
        EXPECT_EQ(page.bursts, (pressed ? std::vector<std::pair<int, std::int64_t>>{}
                                        : std::vector<std::pair<int, std::int64_t>>{{30, 2000}}));
        // The tick at 3 s shows the right-punch target.
        EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + 62400 + PageGame::kInputGraceMs);
    }
}

// A hold that begins late runs the ticks already due first: what the player
// could have seen happens, nothing after it.
TEST(PageGame, aHoldRunsTheTicksDueBeforeIt)
{
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    game.hide(kOrigin + 2500); // no wake since the load: the page's thread was busy
    EXPECT_EQ(game.form().state.AttackStep, 3);
    EXPECT_EQ(page.bursts, (std::vector<std::pair<int, std::int64_t>>{{30, 2000}}));
    game.show(kOrigin + 10000);
    EXPECT_DOUBLE_EQ(page.arms.back(), kOrigin + 10500 + PageGame::kInputGraceMs);
}

// The rectangles a frame fills in a colour (WebCanvas's FillRect calls).
std::vector<PixelRect> filled(const std::vector<double> &ops, int rgb)
{
    std::vector<PixelRect> found;
    for (std::size_t i = 0; i < ops.size();) {
        switch (int(ops[i])) {
        case WebCanvas::FillRect:
            if (ops[i + 5] == rgb)
                found.push_back({int(ops[i + 1]), int(ops[i + 2]), int(ops[i + 3]), int(ops[i + 4])});
            i += 6;
            break;
        case WebCanvas::DrawShape: i += 16; break;
        default: i += 12; break;
        }
    }
    return found;
}

// A whole frame starts with the back over the whole client area, a frame of
// changes with the back over its region, which no control's is in at the
// top-left.
bool whole(const std::vector<double> &ops)
{
    const auto backs = filled(ops, 0x0000C0);
    return !backs.empty() && backs.front().left == 0 && backs.front().top == 0 && backs.front().right >= 335 &&
           backs.front().bottom >= 239;
}

// Fitted to the viewport, the game is drawn at any scale, and a press is
// judged on the very pixels drawn: one on the left-punch target's outermost
// drawn pixel, on each side, blocks the punch; one on the pixel just outside
// does not. The back fills the backing store, whose width the page sets.
TEST(PageGame, aFittedGameIsJudgedOnTheTargetsDrawnPixels)
{
    struct Fit {
        double ratio;
        int width; // the backing store's, in device pixels
    };
    for (const Fit f : {Fit{1, 335}, Fit{2, 670}, Fit{1, 320}, Fit{1, 1000}, Fit{2, 2000}, Fit{1.25, 1513},
                        Fit{3, 1080}, Fit{2, 2241}}) {
        const PageFit fit{f.ratio, f.width / 335.0};
        RecordingPage page;
        PageGame shown(kOrigin, fit, page);
        const auto backs = filled(page.frame, 0x0000C0);
        ASSERT_FALSE(backs.empty());
        EXPECT_GE(backs.front().right, f.width) << f.width;
        EXPECT_GE(backs.front().bottom, int(std::ceil(239 * fit.scale - 1e-9))) << f.width;
        shown.wake(page.arms.back()); // the tick at 1 s shows the left-punch target
        const auto targets = filled(page.frame, 0xFF0000);
        ASSERT_EQ(targets.size(), 1u) << f.width;
        const PixelRect r = targets.front();
        const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
        struct Press {
            int x, y; // device pixels
            bool blocked;
        };
        for (const Press p : {Press{r.left, midY, true}, Press{r.right - 1, midY, true}, Press{midX, r.top, true},
                              Press{midX, r.bottom - 1, true}, Press{r.left - 1, midY, false},
                              Press{r.right, midY, false}, Press{midX, r.top - 1, false},
                              Press{midX, r.bottom, false}}) {
            RecordingPage again;
            PageGame game(kOrigin, fit, again);
            game.wake(again.arms.back());
            // At the pixel's centre in CSS pixels, as the browser reports a
            // pointer on it.
            game.input(PageInput::Down, (p.x + 0.5) / f.ratio, (p.y + 0.5) / f.ratio, MouseButton::Left,
                       kOrigin + 1500);
            game.wake(kOrigin + 2300);
            EXPECT_EQ(game.form().state.HitCount, p.blocked ? 0 : 1)
                << "width " << f.width << " at ratio " << f.ratio << ": pixel " << p.x << "," << p.y << " of "
                << r.left << ".." << r.right << " x " << r.top << ".." << r.bottom;
        }
    }
}

// The page lays out again on a resize: the frame drawn next is at the new
// fit, and presses are judged there.
TEST(PageGame, aNewFitDrawsAtOnceAndJudgesThere)
{
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    game.wake(page.arms.back());
    ASSERT_EQ(filled(page.frame, 0xFF0000), (std::vector<PixelRect>{{161, 107, 178, 125}}));
    const int frames = page.frames;
    game.setFit({2, 4});
    EXPECT_EQ(page.frames, frames + 1);
    // 2420 to 2675 twips at 4 / 15 device pixels a twip.
    ASSERT_EQ(filled(page.frame, 0xFF0000), (std::vector<PixelRect>{{645, 428, 713, 500}}));
    game.input(PageInput::Down, 712.5 / 2, 499.5 / 2, MouseButton::Left, kOrigin + 1500); // was outside at 1
    game.wake(kOrigin + 2300);
    EXPECT_EQ(game.form().state.HitCount, 0);
}

// Each frame repaints only the pixels that changed; the first frame, a new
// fit, a return from a hold and a double-click (a new round) repaint it all,
// and a wake that changes nothing draws no frame.
TEST(PageGame, aFrameRepaintsOnlyWhatChanged)
{
    RecordingPage page;
    PageGame game(kOrigin, {}, page);
    ASSERT_TRUE(whole(page.frame));

    // The tick at 1 s shows the left-punch target (Lab6) and the clock's 1
    // (Lab1); the count (Lab2), which stays, is not repainted.
    game.wake(kOrigin + 1000);
    ASSERT_FALSE(whole(page.frame));
    const auto region = filled(page.frame, 0x0000C0);
    const PixelRect target{161, 107, 178, 125}, clock{16, 8, 49, 33}, count{296, 48, 329, 73};
    EXPECT_NE(std::find(region.begin(), region.end(), target), region.end());
    EXPECT_NE(std::find(region.begin(), region.end(), clock), region.end());
    for (const PixelRect &r : region)
        EXPECT_FALSE(overlap(r, count)) << "the count repainted";
    EXPECT_EQ(filled(page.frame, 0xFF0000), std::vector<PixelRect>{target});

    const int draws = page.draws;
    game.wake(kOrigin + 1500); // no tick due
    EXPECT_EQ(page.draws, draws);

    struct Case {
        const char *what;
        void (*act)(PageGame &);
    };
    for (const Case &c : {Case{"a new fit", [](PageGame &g) { g.setFit({1, 1.5}); }},
                          Case{"a hold", [](PageGame &g) {
                                   g.hide(kOrigin + 1600);
                                   g.show(kOrigin + 5000);
                               }},
                          Case{"a double-click", [](PageGame &g) {
                                   g.input(PageInput::DoubleClick, 5, 5, 0, kOrigin + 4000);
                               }},
                          Case{"a lost canvas", [](PageGame &g) { g.redraw(); }}}) {
        const int before = page.frames;
        c.act(game);
        EXPECT_EQ(page.frames, before + 1) << c.what;
        EXPECT_TRUE(whole(page.frame)) << c.what;
    }
}

} // namespace
