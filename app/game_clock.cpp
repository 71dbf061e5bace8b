/*
 * Counts milliseconds from construction and turns a due time on that scale into a single timer
 * shot.
 */
#include "game_clock.h"

#include <algorithm>
#include <limits>

GameClock::GameClock()
{
    elapsed_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GameClock::due);
}

std::int64_t GameClock::now() const { return elapsed_.elapsed(); }

void GameClock::armFor(std::optional<std::int64_t> dueTime)
{
    if (!dueTime) {
        timer_.stop();
        return;
    }
    // A time 5 ms past gives 0; the upper bound keeps the cast to int in range.
    const std::int64_t delay = std::clamp<std::int64_t>(*dueTime - now(), 0, std::numeric_limits<int>::max());
    timer_.start(int(delay));
}
