#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <optional>

// The game's clock in milliseconds, 0 when it is made (at load), and one
// single-shot wake-up when the game's next tick falls due. Qt's own timers
// sleep in whole milliseconds and so wake late; a Linux timerfd armed for the
// absolute instant wakes within a fraction of a millisecond
// (docs/notes/desktop-clock-and-input.md). Where the kernel refuses a timerfd
// the clock falls back to a precise QTimer.
class GameClock : public QObject {
    Q_OBJECT

public:
    enum class Wakeup { TimerFd, QtTimer };

    // QtTimer forces the fallback (tests run both ways).
    explicit GameClock(Wakeup wanted = Wakeup::TimerFd);

    Wakeup wakeup() const { return timerFd_.valid() ? Wakeup::TimerFd : Wakeup::QtTimer; }
    std::int64_t now() const;
    std::int64_t nowUs() const;
    // CLOCK_MONOTONIC in nanoseconds at the game's time 0, which other
    // processes on the machine read on the same clock.
    std::int64_t startNs() const { return startNs_; }
    // Fires due() once at that time (on the next event-loop turn if it has
    // passed), replacing any earlier arming; empty: never.
    void armFor(std::optional<std::int64_t> dueTime);

signals:
    void due();

private:
    // A non-blocking timerfd on CLOCK_MONOTONIC, closed with the clock.
    class TimerFd {
    public:
        explicit TimerFd(bool wanted);
        ~TimerFd();
        TimerFd(const TimerFd &) = delete;
        TimerFd &operator=(const TimerFd &) = delete;

        bool valid() const { return fd_ >= 0; }
        int fd() const { return fd_; }
        void setDeadline(std::int64_t deadlineNs) const; // CLOCK_MONOTONIC ns; 0 disarms
        // Reads the expiration count; false if the deadline was replaced or
        // cleared after the fd showed ready.
        bool takeExpiry() const;

    private:
        int fd_;
    };

    void wake();

    std::int64_t startNs_; // CLOCK_MONOTONIC at the game's time 0
    TimerFd timerFd_;
    QSocketNotifier notifier_{QSocketNotifier::Read}; // destroyed before the fd closes
    QTimer fallback_;
};
