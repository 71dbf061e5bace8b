#pragma once

#include <cstdint>
#include <optional>

#include "game_state.h"
#include "scene/geometry.h"
#include "scene/timer_schedule.h"
#include "speaker.h"

// The game window as an object: its controls, its counters and its event
// handlers, under the names the game's design gives them. Time and input reach
// it only as plain arguments on the game's clock, in milliseconds from start-up.
//
// Input is judged at the time the player made it, which the window hands in
// with each event and which may lie before the time the event is handled:
// ticks due by then run first, and ticks due after it wait for the input,
// however late both are handled.
class Form1 {
public:
    explicit Form1(Speaker &speaker);
    Form1(const Form1 &) = delete;
    Form1 &operator=(const Form1 &) = delete;

    Scene controls;
    GameState state;

    // Start-up: the animation tick at load, before the window is first shown.
    void load();

    // Runs every timer tick due by now, in order.
    void advanceTo(std::int64_t now);
    std::optional<std::int64_t> nextDue() const;

    // Mouse and keyboard input made at `at`, routed through the stacking
    // order: a visible label drawn on the device pixel under the point takes
    // it, anything else goes to the window. Buttons are MouseButton values. A
    // click is a left press and release over the same label; the second press
    // of a double-click is a press too. An input given a time before a tick
    // that has already run is judged just after that tick.
    void mouseDown(Point p, std::int16_t button, std::int64_t at);
    void mouseUp(Point p, std::int16_t button, std::int64_t at);
    void doubleClick(Point p, std::int64_t at);
    void keyDown(std::int16_t keyCode, std::int16_t shift, std::int64_t at);

    // The screen's device pixels per twip, which decide the pixels each label
    // is drawn on; a standard 96-dpi screen until the window says otherwise.
    void setDevicePixelsPerTwip(double devicePixelsPerTwip) { devicePixelsPerTwip_ = devicePixelsPerTwip; }

    void Form_Load();
    void Timer1_Timer();
    void Timer2_Timer();
    void Lab1_Click();
    void Lab3_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Lab5_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Lab6_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Lab7_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Form_DblClick();
    void Form_KeyDown(std::int16_t KeyCode, std::int16_t Shift);

private:
    // Runs one event's handler: ticks that fell due by its time go first, and
    // interval changes count from the event's time.
    template <class Handler>
    void handleAt(std::int64_t at, Handler handler);

    Speaker &speaker_;
    TimerSchedule schedule_;
    double devicePixelsPerTwip_ = kStandardPixelsPerTwip;
    std::int64_t lastTick_ = 0; // nominal time of the latest tick run
    std::optional<Label Scene::*> pressedLabel_;
    bool pressPending_ = false;
};
