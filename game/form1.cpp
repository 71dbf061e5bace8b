#include "form1.h"

#include <algorithm>
#include <utility>

#include "attack_sequence.h"
#include "blocking.h"
#include "round_clock.h"
#include "scoring.h"

namespace {

// Timer1 runs before Timer2 when their ticks fall due together. In every
// round the first animation tick after the clock's first tick (RoundPhase
// Starting) falls due with the clock's second tick; running it first lets it
// see RoundPhase Starting and zero the hit count, so every round starts from 0.
TimerSchedule makeSchedule() { return TimerSchedule({&Scene::Timer1, &Scene::Timer2}); }

} // namespace

Form1::Form1(Speaker &speaker) : speaker_(speaker), schedule_(makeSchedule()) { }

void Form1::load()
{
    Form_Load();
    schedule_.settle(controls, 0);
}

template <class Handler>
void Form1::handleAt(std::int64_t at, Handler handler)
{
    // A tick that has run cannot be taken back, so an input that reaches the
    // game after it counts from the tick's time.
    at = std::max(at, lastTick_);
    advanceTo(at);
    handler();
    schedule_.settle(controls, at);
}

void Form1::advanceTo(std::int64_t now)
{
    while (auto tick = schedule_.takeDue(controls, now)) {
        if (tick->timer == &Scene::Timer1)
            Timer1_Timer();
        else
            Timer2_Timer();
        schedule_.settle(controls, tick->nominal);
        lastTick_ = tick->nominal;
    }
}

std::optional<std::int64_t> Form1::nextDue() const { return schedule_.nextDue(controls); }

// Each input is hit-tested inside handleAt, after the ticks due before it:
// they may have shown or hidden the label under the pointer.
void Form1::mouseDown(Point p, std::int16_t button, std::int64_t at)
{
    handleAt(at, [&] {
        const auto label = controls.labelAt(p, devicePixelsPerTwip_);
        pressedLabel_ = label;
        pressPending_ = button == MouseButton::Left;
        if (label == &Scene::Lab3)
            Lab3_MouseDown(button, 0, p.x, p.y);
        else if (label == &Scene::Lab5)
            Lab5_MouseDown(button, 0, p.x, p.y);
        else if (label == &Scene::Lab6)
            Lab6_MouseDown(button, 0, p.x, p.y);
        else if (label == &Scene::Lab7)
            Lab7_MouseDown(button, 0, p.x, p.y);
    });
}

void Form1::mouseUp(Point p, std::int16_t button, std::int64_t at)
{
    handleAt(at, [&] {
        if (button != MouseButton::Left || !std::exchange(pressPending_, false))
            return;
        if (pressedLabel_ == &Scene::Lab1 && controls.labelAt(p, devicePixelsPerTwip_) == pressedLabel_)
            Lab1_Click();
    });
}

void Form1::doubleClick(Point p, std::int64_t at)
{
    handleAt(at, [&] {
        pressPending_ = false; // a double-click is not followed by a click
        if (!controls.labelAt(p, devicePixelsPerTwip_))
            Form_DblClick();
    });
}

void Form1::keyDown(std::int16_t keyCode, std::int16_t shift, std::int64_t at)
{
    handleAt(at, [&] { Form_KeyDown(keyCode, shift); });
}

void Form1::Form_Load()
{
    advanceAttack(controls, state, speaker_);
    TallyAndVerdict(controls, state);
}

void Form1::Timer1_Timer() { Form_Load(); }
void Form1::Timer2_Timer() { Lab1_Click(); }
void Form1::Lab1_Click() { advanceClock(controls, state); }

void Form1::Lab3_MouseDown(std::int16_t Button, std::int16_t, float, float) { markBlocked(controls.Shape15, Button); }
void Form1::Lab5_MouseDown(std::int16_t Button, std::int16_t, float, float) { markBlocked(controls.Shape14, Button); }
void Form1::Lab6_MouseDown(std::int16_t Button, std::int16_t, float, float) { markBlocked(controls.Shape13, Button); }
void Form1::Lab7_MouseDown(std::int16_t Button, std::int16_t, float, float) { markBlocked(controls.Shape16, Button); }

void Form1::Form_DblClick() { restartRound(controls); }

// The game reads no keyboard input.
void Form1::Form_KeyDown(std::int16_t, std::int16_t) { }
