#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scene.h"

// When the timers that have tick handlers fall due, on a clock in
// milliseconds that the caller drives: time reaches the schedule only as
// arguments, so tests can run hours of play in microseconds.
//
// - A tick's nominal time is when it fell due; the next one is due a whole
//   period later, so late wake-ups never add up to drift.
// - A timer that fell due several times while nothing could run delivers one
//   tick, at the latest nominal time already passed; the missed periods are
//   skipped.
// - Ticks due at the same moment run in the order the timers were given.
// - Interval changes made by a handler take effect when settle() is called
//   with that event's time: a non-zero Interval restarts the period from it,
//   0 stops the timer and drops a tick already due.
class TimerSchedule {
public:
    struct Tick {
        Timer Scene::*timer;
        std::int64_t nominal;
    };

    explicit TimerSchedule(std::vector<Timer Scene::*> wokenInTieOrder);

    void settle(Scene &scene, std::int64_t eventTime) const;
    std::optional<std::int64_t> nextDue(const Scene &scene) const;
    // Takes the first tick due by now, if any, and books the timer's next one.
    std::optional<Tick> takeDue(Scene &scene, std::int64_t now) const;

private:
    std::vector<Timer Scene::*> woken_;
};
