#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "game/blocking.h"
#include "game/form1.h"

// A million random events of every kind through the game's entry points on
// the hand-driven clock, with the game's rules checked after each one.
// PARRY_SOAK_SEED replays a failing run; PARRY_SOAK_EVENTS sets its length.

namespace {

constexpr const char *Kind = "ДОБРЫЙ ОН";
constexpr const char *Tough = "КРУТОЙ ОН";
constexpr const char *GoToHospital = "ИДИ в болницу";

bool inSteps(int step, std::initializer_list<int> steps)
{
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// The cycle's strike checks: kicks beep 3 times, except the second low kick,
// which beeps 30 like the punches.
int beepsAtStep(int step)
{
    if (inSteps(step, {3, 5, 12, 15, 17, 21, 25}))
        return 30;
    if (inSteps(step, {7, 9, 19, 23}))
        return 3;
    return 0;
}

// The flash whose block mark the step's strike check reads.
const Shape *flashCheckedAt(const Scene &c, int step)
{
    if (inSteps(step, {3, 21}))
        return &c.Shape13;
    if (inSteps(step, {5, 12, 17, 25}))
        return &c.Shape14;
    if (inSteps(step, {7, 15}))
        return &c.Shape15;
    if (inSteps(step, {9, 19, 23}))
        return &c.Shape16;
    return nullptr;
}

// Checks each burst against the step that sounds it: the right count, and
// only for a blow whose flash is armed.
struct CheckingSpeaker : Speaker {
    const Form1 *form = nullptr;
    int bursts = 0;
    int threes = 0;
    int thirties = 0;
    std::string wrong;

    void beep(int times) override
    {
        ++bursts;
        threes += times == 3;
        thirties += times == 30;
        const int step = form->state.AttackStep;
        const Shape *flash = flashCheckedAt(form->controls, step);
        if (wrong.empty() && times != beepsAtStep(step))
            wrong = std::to_string(times) + " beeps at step " + std::to_string(step);
        if (wrong.empty() && flash && flash->BorderStyle != Border::Solid)
            wrong = "a blocked blow beeped at step " + std::to_string(step);
    }
};

std::string clockCaption(int count)
{
    const std::string digits = std::to_string(count);
    return count < 10 ? "  " + digits : count < 15 ? " " + digits : digits;
}

bool at(const Shape &shape, float left, float top) { return shape.Left == left && shape.Top == top; }

// The first rule the game's state breaks, or empty when it keeps them all.
// `now` is the time of the last event.
std::string brokenRule(const Form1 &form, std::int64_t now)
{
    const Scene &c = form.controls;
    const GameState &s = form.state;
    const int step = s.AttackStep;

    if (step < 1 || step > 25)
        return "AttackStep out of 1..25";
    if (s.ClockCount < 0 || s.ClockCount > 19)
        return "ClockCount out of 0..19";
    if (s.HitCount < 0)
        return "HitCount negative";
    const int phase = roundPhase(c);
    if (!inSteps(phase, {0, 5000, 1000, 1, 2}))
        return "RoundPhase " + std::to_string(phase);
    for (int rate : {c.Timer1.Interval(), c.Timer2.Interval()})
        if (!inSteps(rate, {0, 500, 1000}))
            return "timer rate " + std::to_string(rate);

    // Each target shows from the step that raises it until the step that
    // takes it down; the high-kick target only for the one tick before its kick.
    if (c.Lab6.Visible != inSteps(step, {2, 3, 20}))
        return "Lab6 visibility";
    if (c.Lab5.Visible != inSteps(step, {4, 5, 11, 12, 16, 17, 24, 25}))
        return "Lab5 visibility";
    if (c.Lab3.Visible != inSteps(step, {6, 7, 14, 15}))
        return "Lab3 visibility";
    if (c.Lab7.Visible != inSteps(step, {8, 18, 22}))
        return "Lab7 visibility";

    // A flash is shown from its blow's strike check to the next step.
    for (const Shape *flash : {&c.Shape13, &c.Shape14, &c.Shape15, &c.Shape16})
        if (flash->Visible != (flashCheckedAt(c, step) == flash))
            return "flash visibility at step " + std::to_string(step);

    // A block mark is armed (solid, solid), blocked (transparent,
    // transparent) or half re-armed (transparent fill, solid border); a shown
    // flash is never half re-armed, so a landed blow always shows solid.
    for (const Shape *flash : {&c.Shape13, &c.Shape14, &c.Shape15, &c.Shape16}) {
        const bool solidFill = flash->FillStyle == Fill::Solid;
        const bool solidBorder = flash->BorderStyle == Border::Solid;
        if (!solidBorder && flash->BorderStyle != Border::Transparent)
            return "flash border style";
        if (solidFill && !solidBorder)
            return "flash filled with no border";
        if (flash->Visible && !solidFill && solidBorder)
            return "shown flash half re-armed";
    }

    // The boxer's pose follows the step.
    if (c.Shape11.Left != (c.Lab6.Visible ? 2280 : 2160) || c.Shape11.Top != 1560)
        return "left glove pose";
    if (c.Shape12.Left != (c.Lab5.Visible ? 2800 : 3000) || c.Shape12.Top != 1420)
        return "right glove pose";
    const bool swollen = c.Shape5.Width == 265 && c.Shape5.Height == 235;
    const bool foot = c.Shape5.Width == 165 && c.Shape5.Height == 135;
    if (swollen != c.Lab3.Visible || swollen == foot)
        return "left foot size";
    const bool raised = at(c.Shape4, 3000, 2000) && at(c.Shape6, 3000, 2600);
    const bool struck = at(c.Shape4, 2940, 1180) && at(c.Shape6, 2940, 1180);
    const bool home = at(c.Shape4, 2880, 2400) && at(c.Shape6, 2880, 3000);
    if (raised != inSteps(step, {8, 18, 22}) || struck != inSteps(step, {9, 19, 23})
        || home != !(raised || struck))
        return "right leg pose";

    // Captions.
    if (c.Lab2.Caption != std::to_string(s.HitCount))
        return "Lab2 shows " + c.Lab2.Caption;
    if (c.Label2.Caption != Kind && c.Label2.Caption != Tough)
        return "Label2 shows " + c.Label2.Caption;
    if (s.HitCount >= 12 && s.HitCount <= 22 && c.Label1.Caption != GoToHospital)
        return "Label1 misses the hospital verdict";
    if (s.HitCount > 22 && !c.Label1.Caption.empty())
        return "Label1 not empty past 22 hits";
    if (s.ClockCount > 0 ? c.Lab1.Caption != clockCaption(s.ClockCount)
                         : c.Lab1.Caption != "" && c.Lab1.Caption != "20")
        return "Lab1 shows '" + c.Lab1.Caption + "'";

    // Every tick due by the last event has run, whatever the event, and only
    // running timers are booked.
    const auto next = form.nextDue();
    if (next.has_value() != (c.Timer1.Interval() != 0 || c.Timer2.Interval() != 0))
        return "schedule disagrees with the timers";
    if (next && *next <= now)
        return "a tick due at " + std::to_string(*next) + " was left behind";
    return {};
}

enum class EventKind { Advance, Stall, PressTarget, PressAnywhere, Release, ClickClock, DoubleClick, Key };

struct Event {
    EventKind kind;
    Point point;
    std::int16_t button;
    std::int64_t time;

    std::string describe() const
    {
        static constexpr std::array names = {"advanceTo", "stall to", "press on a target", "press",
                                             "release", "click on Lab1", "double-click", "key"};
        std::ostringstream out;
        out << names[std::size_t(kind)] << " at (" << point.x << ", " << point.y << ") button "
            << button << " time " << time;
        return out.str();
    }
};

using Mark = std::pair<Fill, Border>;

std::array<Mark, 4> marksOf(const Scene &c)
{
    std::array<Mark, 4> marks;
    std::size_t i = 0;
    for (const Shape *flash : {&c.Shape13, &c.Shape14, &c.Shape15, &c.Shape16})
        marks[i++] = {flash->FillStyle, flash->BorderStyle};
    return marks;
}

// The flash a target's press marks, in marksOf order.
std::optional<std::size_t> flashOf(std::optional<Label Scene::*> label)
{
    if (label == &Scene::Lab6)
        return 0;
    if (label == &Scene::Lab5)
        return 1;
    if (label == &Scene::Lab3)
        return 2;
    if (label == &Scene::Lab7)
        return 3;
    return std::nullopt;
}

// The visible label under a point, topmost first, or none: the window's. A
// label owns the 96-dpi pixels drawn for it: its edges rounded to whole pixels.
std::optional<Label Scene::*> labelUnder(const Scene &c, Point p)
{
    const auto pixel = [](float twips) { return int(std::floor(twips / 15)); };
    const auto edge = [](int twips) { return int(std::lround(twips / 15.0)); };
    for (auto label : {&Scene::Label2, &Scene::Label1, &Scene::Lab6, &Scene::Lab7, &Scene::Lab5, &Scene::Lab3,
                       &Scene::Lab2, &Scene::Lab1}) {
        const Label &l = c.*label;
        const int x = pixel(p.x), y = pixel(p.y);
        if (l.Visible && x >= edge(l.Left) && x < edge(l.Left + l.Width) && y >= edge(l.Top)
            && y < edge(l.Top + l.Height))
            return label;
    }
    return std::nullopt;
}

// What an event may change, taken before it.
struct Snapshot {
    int hits;
    int phase;
    int clock;
    int step;
    std::array<Mark, 4> marks;
    std::optional<Label Scene::*> labelUnderPoint;

    Snapshot(const Form1 &form, const Event &e)
        : hits(form.state.HitCount), phase(roundPhase(form.controls)), clock(form.state.ClockCount),
          step(form.state.AttackStep), marks(marksOf(form.controls)),
          labelUnderPoint(labelUnder(form.controls, e.point))
    {
    }
};

// The first rule an event's changes break, or empty.
std::string brokenChange(const Form1 &form, const Snapshot &before, const Event &e, int bursts)
{
    const Scene &c = form.controls;
    const GameState &s = form.state;
    const int phase = roundPhase(c);
    const bool ticked = s.AttackStep != before.step;

    // Each landed blow adds one hit. Only a tick run while the clock shows 1
    // (RoundPhase 5000) zeroes the count first, and a tick run wholly in that
    // phase leaves just its own strike.
    constexpr int top = std::numeric_limits<std::int16_t>::max();
    const bool mayZero = before.phase == RoundPhase::Starting || phase == RoundPhase::Starting
        || (before.clock == 0 && s.ClockCount == 2);
    const bool added = s.HitCount == std::min(top, before.hits + bursts);
    if (!mayZero && !added)
        return "HitCount " + std::to_string(s.HitCount) + " after " + std::to_string(before.hits)
            + " and " + std::to_string(bursts) + " bursts";
    if (mayZero && !added && s.HitCount > bursts)
        return "HitCount " + std::to_string(s.HitCount) + " neither added to nor zeroed";
    if (before.phase == RoundPhase::Starting && phase == RoundPhase::Starting && ticked
        && s.HitCount != s.StrikeFlag)
        return "a tick at clock 1 left HitCount " + std::to_string(s.HitCount);

    // A blow that falls silent was blocked: its flash, now shown, is blank.
    if ((e.kind == EventKind::Advance || e.kind == EventKind::Stall) && ticked && bursts == 0)
        if (const Shape *flash = flashCheckedAt(c, s.AttackStep); flash && flash->BorderStyle != Border::Transparent)
            return "an unblocked blow fell silent at step " + std::to_string(s.AttackStep);

    // With no tick in between, only a left press on a shown target marks a
    // flash, and it marks exactly that target's flash as blocked.
    if (!ticked) {
        auto expected = before.marks;
        const auto flash = flashOf(before.labelUnderPoint);
        const bool press = e.kind == EventKind::PressTarget || e.kind == EventKind::PressAnywhere;
        if (press && flash && e.button == MouseButton::Left)
            expected[*flash] = {Fill::Transparent, Border::Transparent};
        if (marksOf(c) != expected)
            return "block marks changed wrongly";
    }

    // A double-click on the window restarts the animation and sets the clock
    // to tick half a second later.
    if (e.kind == EventKind::DoubleClick && !before.labelUnderPoint && !labelUnder(c, e.point)) {
        if (c.Timer2.Interval() != 500 || !inSteps(c.Timer1.Interval(), {500, 1000}))
            return "double-click left the timers at " + std::to_string(c.Timer1.Interval()) + " and "
                + std::to_string(c.Timer2.Interval());
        if (form.nextDue() != e.time + 500)
            return "the clock does not tick half a second after a double-click";
    }
    return {};
}

// The first difference between two games, or empty.
std::string difference(const Form1 &a, const Form1 &b)
{
    const GameState &x = a.state, &y = b.state;
    if (x.HitCount != y.HitCount || x.AttackStep != y.AttackStep || x.ClockCount != y.ClockCount
        || x.StrikeFlag != y.StrikeFlag)
        return "counters";
    const Scene &c = a.controls, &d = b.controls;
    for (auto timer : {&Scene::Timer1, &Scene::Timer2, &Scene::Timer3, &Scene::Timer4, &Scene::Timer5})
        if ((c.*timer).Interval() != (d.*timer).Interval())
            return "timer intervals";
    if (a.nextDue() != b.nextDue())
        return "next tick";
    for (const Visual &visual : kStackingOrder) {
        if (auto shape = std::get_if<Shape Scene::*>(&visual)) {
            const Shape &p = c.**shape, &q = d.**shape;
            if (p.Left != q.Left || p.Top != q.Top || p.Width != q.Width || p.Height != q.Height
                || p.Visible != q.Visible || p.FillStyle != q.FillStyle || p.BorderStyle != q.BorderStyle)
                return "a shape";
        } else {
            auto label = std::get<Label Scene::*>(visual);
            const Label &p = c.*label, &q = d.*label;
            if (p.Visible != q.Visible || p.Caption != q.Caption)
                return "a label";
        }
    }
    return {};
}

// Draws events: mostly time passing and presses on or near the targets, with
// clicks on the clock, double-clicks anywhere, keys and long stalls mixed in.
class EventSource {
public:
    explicit EventSource(std::uint64_t seed) : rng_(seed) { }

    Event next(std::int64_t now)
    {
        static constexpr std::array<EventKind, 24> deck = {
            EventKind::Advance,     EventKind::Advance,     EventKind::Advance,       EventKind::Advance,
            EventKind::Advance,     EventKind::Advance,     EventKind::Advance,       EventKind::Advance,
            EventKind::Stall,       EventKind::PressTarget, EventKind::PressTarget,   EventKind::PressTarget,
            EventKind::PressTarget, EventKind::PressTarget, EventKind::PressAnywhere, EventKind::PressAnywhere,
            EventKind::Release,     EventKind::Release,     EventKind::Release,       EventKind::Release,
            EventKind::ClickClock,  EventKind::DoubleClick, EventKind::DoubleClick,   EventKind::Key,
        };
        Event e{deck[std::size_t(pick(0, int(deck.size()) - 1))], {}, button(), now};
        switch (e.kind) {
        case EventKind::Advance:
            e.time += pick(0, 1200);
            break;
        case EventKind::Stall:
            // Mostly seconds, sometimes minutes, now and then hours.
            e.time += pick(0, 9) == 0 ? pick(0, 20'000'000) : pick(1200, 120'000);
            break;
        case EventKind::PressTarget:
            e.point = insideOneOf({&Scene::Lab3, &Scene::Lab5, &Scene::Lab6, &Scene::Lab7});
            e.time += pick(0, 50);
            break;
        case EventKind::ClickClock:
            e.point = insideOneOf({&Scene::Lab1});
            e.button = MouseButton::Left;
            break;
        default:
            // Anywhere in the client area and a little beyond its edges.
            e.point = {float(pick(-300, Scene::ClientWidth + 300)), float(pick(-300, Scene::ClientHeight + 300))};
            e.time += pick(0, 50);
            break;
        }
        return e;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::int16_t button()
    {
        static constexpr std::array<std::int16_t, 5> buttons = {
            MouseButton::Left, MouseButton::Left, MouseButton::Left, MouseButton::Right, MouseButton::Middle};
        return buttons[std::size_t(pick(0, int(buttons.size()) - 1))];
    }

    Point insideOneOf(std::initializer_list<Label Scene::*> labels)
    {
        const Rect r = (scene_.**(labels.begin() + pick(0, int(labels.size()) - 1))).bounds();
        return {r.Left + float(pick(0, int(r.Width) - 1)), r.Top + float(pick(0, int(r.Height) - 1))};
    }

    std::mt19937_64 rng_;
    const Scene scene_;
};

void deliver(Form1 &form, const Event &e)
{
    switch (e.kind) {
    case EventKind::Advance:
    case EventKind::Stall:
        form.advanceTo(e.time);
        break;
    case EventKind::PressTarget:
    case EventKind::PressAnywhere:
        form.mouseDown(e.point, e.button, e.time);
        break;
    case EventKind::Release:
        form.mouseUp(e.point, e.button, e.time);
        break;
    case EventKind::ClickClock:
        form.mouseDown(e.point, e.button, e.time);
        form.mouseUp(e.point, e.button, e.time);
        break;
    case EventKind::DoubleClick:
        form.doubleClick(e.point, e.time);
        break;
    case EventKind::Key:
        form.keyDown(std::int16_t(e.point.x), e.button, e.time);
        break;
    }
}

std::uint64_t envOr(const char *name, std::uint64_t fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

class Soak : public ::testing::Test {
protected:
    const std::uint64_t seed = envOr("PARRY_SOAK_SEED", std::random_device{}());
    const std::uint64_t events = envOr("PARRY_SOAK_EVENTS", 1'000'000);
    EventSource source{seed};

    std::string replay() const { return "rerun with PARRY_SOAK_SEED=" + std::to_string(seed); }
};

// What the run went through, so that a soak that never reached a corner of
// the game fails instead of passing quietly.
struct Coverage {
    std::array<bool, 26> steps{};
    int roundsEnded = 0;
    int restarts = 0;
    int blockedChecks = 0;
};

} // namespace

TEST_F(Soak, randomEventsKeepEveryRuleOfTheGame)
{
    // Any mix of presses, clicks, double-clicks, keys and stalls leaves the
    // counters, phases, targets, flashes, pose, captions and beeps consistent.
    SCOPED_TRACE(replay());
    CheckingSpeaker speaker;
    Form1 form(speaker);
    speaker.form = &form;
    form.load();
    ASSERT_EQ(brokenRule(form, 0), "");

    Coverage seen;
    std::int64_t now = 0;
    for (std::uint64_t i = 0; i < events; ++i) {
        const Event e = source.next(now);
        const Snapshot before(form, e);
        const int burstsBefore = speaker.bursts;
        const bool runningBefore = form.controls.Timer2.Interval() != 0;
        deliver(form, e);
        now = e.time;

        const int bursts = speaker.bursts - burstsBefore;
        ASSERT_EQ(brokenRule(form, now), "") << "event " << i << ": " << e.describe();
        ASSERT_EQ(brokenChange(form, before, e, bursts), "") << "event " << i << ": " << e.describe();
        ASSERT_EQ(speaker.wrong, "") << "event " << i << ": " << e.describe();

        const int step = form.state.AttackStep;
        seen.steps[std::size_t(step)] = true;
        seen.blockedChecks += step != before.step && beepsAtStep(step) && bursts == 0;
        const bool running = form.controls.Timer2.Interval() != 0;
        seen.roundsEnded += runningBefore && !running;
        seen.restarts += !runningBefore && running;
    }

    // A million events reach each of these thousands of times.
    const int enough = int(events / 10'000);
    for (int step = 1; step <= 25; ++step)
        EXPECT_TRUE(seen.steps[std::size_t(step)]) << "never stood at step " << step;
    EXPECT_GT(seen.roundsEnded, enough);
    EXPECT_GT(seen.restarts, enough);
    EXPECT_GT(seen.blockedChecks, enough);
    EXPECT_GT(speaker.threes, enough);
    EXPECT_GT(speaker.thirties, enough);
}

TEST_F(Soak, anEventActsAsIfTheTicksDueBeforeItHadRun)
{
    // An input that arrives after ticks fell due acts on the game those ticks
    // left: a twin whose clock was brought up to the event's time first ends
    // every event in the same state.
    SCOPED_TRACE(replay());
    CheckingSpeaker lateSpeaker, punctualSpeaker;
    Form1 late(lateSpeaker), punctual(punctualSpeaker);
    lateSpeaker.form = &late;
    punctualSpeaker.form = &punctual;
    late.load();
    punctual.load();

    std::int64_t now = 0;
    for (std::uint64_t i = 0; i < events; ++i) {
        const Event e = source.next(now);
        now = e.time;
        deliver(late, e);
        late.advanceTo(now);
        punctual.advanceTo(now);
        deliver(punctual, e);
        ASSERT_EQ(difference(late, punctual), "") << "event " << i << ": " << e.describe();
        ASSERT_EQ(lateSpeaker.bursts, punctualSpeaker.bursts) << "event " << i << ": " << e.describe();
    }
}
