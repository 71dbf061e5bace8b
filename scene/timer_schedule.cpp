/*
 * Turns the scene's timer intervals into due times, stored in the timers themselves. settle() must
 * follow an interval change before takeDue() runs, since takeDue() divides by the interval of a
 * timer still due.
 */
#include "timer_schedule.h"

#include <utility>

TimerSchedule::TimerSchedule(std::vector<Timer Scene::*> wokenInTieOrder)
    : woken_(std::move(wokenInTieOrder))
{
}

void TimerSchedule::settle(Scene &scene, std::int64_t eventTime) const
{
    for (auto member : woken_) {
        Timer &timer = scene.*member;
        // Clearing the flag applies a restart once; other timers keep their due time.
        if (!std::exchange(timer.restartPending_, false))
            continue;
        if (timer.interval_ > 0)
            timer.due_ = eventTime + timer.interval_;
        else
            timer.due_.reset();
    }
}

std::optional<std::int64_t> TimerSchedule::nextDue(const Scene &scene) const
{
    std::optional<std::int64_t> next;
    for (auto member : woken_) {
        const auto &due = (scene.*member).due_;
        if (due && (!next || *due < *next))
            next = due;
    }
    return next;
}

std::optional<TimerSchedule::Tick> TimerSchedule::takeDue(Scene &scene, std::int64_t now) const
{
    std::optional<Tick> first;
    for (auto member : woken_) {
        const Timer &timer = scene.*member;
        if (!timer.due_ || *timer.due_ > now)
            continue;
        // Due 1000, interval 500, now 2300: missed 2, nominal 2000, next due 2500.
        const std::int64_t missed = (now - *timer.due_) / timer.interval_;
        const std::int64_t nominal = *timer.due_ + missed * timer.interval_;
        // Strict comparison leaves ties to the earlier-listed timer.
        if (!first || nominal < first->nominal)
            first = Tick{member, nominal};
    }
    if (first) {
        Timer &timer = scene.*first->timer;
        // Losing timers stay due for later calls.
        timer.due_ = first->nominal + timer.interval_;
    }
    return first;
}
