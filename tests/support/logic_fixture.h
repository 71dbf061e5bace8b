#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "game/blocking.h"
#include "game/form1.h"
#include "recording_speaker.h"

namespace logic {

using LabelRef = Label Scene::*;
using ShapeRef = Shape Scene::*;

// The four attack pairs: the blow, its target label and the flash the
// target marks when pressed.
struct AttackPair {
    const char *blow;
    const char *target;
    LabelRef label;
    const char *flash;
    ShapeRef shape;
};

inline constexpr std::array<AttackPair, 4> kPairs = {{
    {"leftPunch", "Lab6", &Scene::Lab6, "Shape13", &Scene::Shape13},
    {"rightPunch", "Lab5", &Scene::Lab5, "Shape14", &Scene::Shape14},
    {"lowKick", "Lab3", &Scene::Lab3, "Shape15", &Scene::Shape15},
    {"highKick", "Lab7", &Scene::Lab7, "Shape16", &Scene::Shape16},
}};

inline Point centreOf(const Label &l)
{
    return {float(l.Left) + float(l.Width) / 2, float(l.Top) + float(l.Height) / 2};
}

inline Point centreOf(const Shape &s) { return {s.Left + s.Width / 2, s.Top + s.Height / 2}; }

// The window background, clear of every label.
inline constexpr Point kBackground{4000, 2000};

// Names of the visible controls of one side of the pairs (targets or
// flashes), space-separated, in the order of kPairs.
template <class Control>
std::string visibleNames(const Scene &s, Control Scene::*AttackPair::*control, const char *AttackPair::*name)
{
    std::string out;
    for (const auto &pair : kPairs) {
        if (!(s.*(pair.*control)).Visible)
            continue;
        if (!out.empty())
            out += ' ';
        out += pair.*name;
    }
    return out;
}

inline std::string visibleTargets(const Scene &s) { return visibleNames(s, &AttackPair::label, &AttackPair::target); }
inline std::string visibleFlashes(const Scene &s) { return visibleNames(s, &AttackPair::shape, &AttackPair::flash); }

inline bool armed(const Shape &flash)
{
    return flash.FillStyle == Fill::Solid && flash.BorderStyle == Border::Solid;
}

inline bool drawsNothing(const Shape &flash)
{
    return flash.FillStyle == Fill::Transparent && flash.BorderStyle == Border::Transparent;
}

// Everything the game can change, as text, so two forms can be compared.
inline std::string snapshot(const Form1 &form)
{
    const Scene &s = form.controls;
    std::ostringstream out;
    int index = 0;
    for (const Visual &visual : kStackingOrder) {
        out << '#' << index++ << ' ';
        if (auto shape = std::get_if<ShapeRef>(&visual)) {
            const Shape &sh = s.**shape;
            out << sh.Left << ',' << sh.Top << ',' << sh.Width << ',' << sh.Height << " v"
                << sh.Visible << " f" << int(sh.FillStyle) << " b" << int(sh.BorderStyle);
        } else {
            const Label &l = s.*std::get<LabelRef>(visual);
            out << 'v' << l.Visible << " '" << l.Caption << '\'';
        }
        out << '\n';
    }
    out << "timers " << s.Timer1.Interval() << ' ' << s.Timer2.Interval() << ' '
        << s.Timer3.Interval() << ' ' << s.Timer4.Interval() << ' ' << s.Timer5.Interval()
        << "\ncounters " << form.state.HitCount << ' ' << form.state.AttackStep << ' '
        << form.state.ClockCount << ' ' << form.state.StrikeFlag << '\n';
    return out.str();
}

// Time passes with the event loop awake: each tick runs when it falls due.
// (form.advanceTo alone is a loop that slept: one tick per overdue timer.)
inline void runTo(Form1 &form, std::int64_t now)
{
    while (const auto due = form.nextDue()) {
        if (*due > now)
            break;
        form.advanceTo(*due);
    }
    form.advanceTo(now);
}

// A loaded form and the speaker it beeps into; time is the test's to drive.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { form.load(); }

    Scene &controls() { return form.controls; }
    GameState &state() { return form.state; }
    std::int32_t roundPhase() const { return form.controls.Timer3.Interval(); }

    void runTo(std::int64_t now) { logic::runTo(form, now); }

    // A press and release of one button over the centre of a label.
    void pressTarget(LabelRef label, std::int16_t button, std::int64_t now)
    {
        runTo(now);
        const Point p = centreOf(form.controls.*label);
        form.mouseDown(p, button, now);
        form.mouseUp(p, button, now);
    }

    // A left click (press and release) at a point.
    void click(Point p, std::int64_t now)
    {
        runTo(now);
        form.mouseDown(p, MouseButton::Left, now);
        form.mouseUp(p, MouseButton::Left, now);
    }

    // The events a double-click delivers: a click, then a second press that
    // is also the double-click, then its release.
    void doubleClick(Point p, std::int64_t now)
    {
        click(p, now);
        form.mouseDown(p, MouseButton::Left, now);
        form.doubleClick(p, now);
        form.mouseUp(p, MouseButton::Left, now);
    }

    // Plays on second by second from `start`, a load or a double-click, until
    // the round stops; with pressEveryTarget, each shown target is pressed
    // half a second after the tick that showed it.
    void playRoundFrom(std::int64_t start, bool pressEveryTarget)
    {
        for (std::int64_t t = start + 1000; t <= start + 20000 && controls().Timer1.Interval(); t += 1000) {
            if (pressEveryTarget)
                for (const auto &pair : kPairs)
                    if ((controls().*pair.label).Visible)
                        pressTarget(pair.label, MouseButton::Left, t - 500);
            runTo(t);
        }
    }

    // The state every round ends in: both timers stopped with nothing due,
    // the clock back at 0 under its "20", and the round judged; a round with
    // no hit is the perfect one.
    void expectRoundOver(std::int16_t hits, const char *verdict, const char *mood = "ДОБРЫЙ ОН",
                         std::source_location at = std::source_location::current())
    {
        const ::testing::ScopedTrace trace(at.file_name(), int(at.line()), "the round is over");
        EXPECT_EQ(controls().Timer1.Interval(), 0);
        EXPECT_EQ(controls().Timer2.Interval(), 0);
        EXPECT_EQ(form.nextDue(), std::nullopt);
        EXPECT_EQ(state().ClockCount, 0);
        EXPECT_EQ(controls().Lab1.Caption, "20");
        EXPECT_EQ(roundPhase(), hits == 0 ? 2 : 1);
        EXPECT_EQ(state().HitCount, hits);
        EXPECT_EQ(controls().Lab2.Caption, std::to_string(hits));
        EXPECT_EQ(controls().Label1.Caption, verdict);
        EXPECT_EQ(controls().Label2.Caption, mood);
    }

    RecordingSpeaker speaker;
    Form1 form{speaker};
};

// The animation ticked by hand, as Timer1_Timer is run on each Timer1 tick, so
// the cycle can be followed past a round's 20 clock ticks. Input arrives
// before the clock's first tick falls due, so the schedule runs nothing itself.
class HandTickedForm : public FormTest {
protected:
    static constexpr std::int64_t kInputTime = 0;

    void tickAnimation() { form.Timer1_Timer(); }

    void tickUntilStep(int step)
    {
        for (int guard = 0; guard < 100; ++guard) {
            tickAnimation();
            if (form.state.AttackStep == step)
                return;
        }
        FAIL() << "AttackStep never reached " << step;
    }

    void pressTarget(LabelRef label, std::int16_t button = MouseButton::Left)
    {
        FormTest::pressTarget(label, button, kInputTime);
    }
};

} // namespace logic
