#include "game_clock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerS = 1'000'000'000;

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * kNsPerS + ts.tv_nsec;
}

} // namespace

GameClock::TimerFd::TimerFd(bool wanted)
    : fd_(wanted ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) : -1)
{
}

GameClock::TimerFd::~TimerFd()
{
    if (fd_ >= 0)
        close(fd_);
}

void GameClock::TimerFd::setDeadline(std::int64_t deadlineNs) const
{
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(deadlineNs / kNsPerS);
    spec.it_value.tv_nsec = long(deadlineNs % kNsPerS);
    // Setting the timer also clears an expiry not yet read, so a replaced
    // deadline never fires.
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

bool GameClock::TimerFd::takeExpiry() const
{
    std::uint64_t expirations = 0;
    return read(fd_, &expirations, sizeof expirations) == ssize_t(sizeof expirations);
}

GameClock::GameClock(Wakeup wanted)
    : startNs_(monotonicNs()),
      timerFd_(wanted == Wakeup::TimerFd)
{
    if (timerFd_.valid()) {
        notifier_.setSocket(timerFd_.fd());
        notifier_.setEnabled(true);
        connect(&notifier_, &QSocketNotifier::activated, this, &GameClock::wake);
    } else {
        fallback_.setSingleShot(true);
        fallback_.setTimerType(Qt::PreciseTimer);
        connect(&fallback_, &QTimer::timeout, this, &GameClock::due);
    }
}

// Floored, so a wake just past a deadline reads exactly the due time.
std::int64_t GameClock::now() const { return (monotonicNs() - startNs_) / kNsPerMs; }
std::int64_t GameClock::nowUs() const { return (monotonicNs() - startNs_) / 1000; }

void GameClock::armFor(std::optional<std::int64_t> dueTime)
{
    // A due time before 0 has passed just as 0 has; the latest one still
    // counts in nanoseconds of CLOCK_MONOTONIC without overflow.
    const std::int64_t latestMs = (std::numeric_limits<std::int64_t>::max() - startNs_) / kNsPerMs;
    const auto dueMs = dueTime ? std::optional(std::clamp<std::int64_t>(*dueTime, 0, latestMs)) : std::nullopt;
    if (!timerFd_.valid()) {
        if (!dueMs)
            fallback_.stop();
        else
            fallback_.start(int(std::min<std::int64_t>(std::max<std::int64_t>(*dueMs - now(), 0),
                                                       std::numeric_limits<int>::max())));
        return;
    }
    // The start instant is never 0, which would disarm instead of firing.
    timerFd_.setDeadline(dueMs ? std::max<std::int64_t>(1, startNs_ + *dueMs * kNsPerMs) : 0);
}

void GameClock::wake()
{
    if (timerFd_.takeExpiry())
        emit due();
}
