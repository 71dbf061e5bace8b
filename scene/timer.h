#pragma once

#include <cstdint>
#include <optional>

// A timer runs exactly while its Interval is non-zero. Setting Interval, even
// to the value it already has, restarts the period from the current event;
// TimerSchedule picks that up once the handler that set it returns.
class Timer {
public:
    constexpr explicit Timer(std::int32_t interval = 0)
        : interval_(interval), restartPending_(interval != 0) { }

    std::int32_t Interval() const { return interval_; }
    void setInterval(std::int32_t ms)
    {
        interval_ = ms;
        restartPending_ = true;
    }

private:
    friend class TimerSchedule;

    std::int32_t interval_;
    bool restartPending_;
    std::optional<std::int64_t> due_;
};
