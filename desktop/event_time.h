#pragma once

#include <cstdint>
#include <optional>

// Places the window system's input timestamps on the game's clock, so each
// press is judged at the moment the player made it, not when the game got
// round to it.
//
// The window system stamps every input event with its own clock: whole
// milliseconds, 32 bits wide, from an epoch the game does not know (X: the
// server's time). Every stamped event the game sees is a sample of the offset
// between that clock and the game's: it was made no later than it was
// handled, so (handling time - stamp) bounds the offset from above, tightly
// when the event was handled at once. The estimate is the least bound seen,
// so an event handled late, after a stall, cannot raise it. As the two clocks
// may drift apart the estimate may rise by kDriftUsPerMs for each millisecond
// of the window system's clock since it was last set; the next prompt sample
// pulls it back down. Pointer motion and the window's own round trips feed
// samples too, so the offset is known before the first press.
//
// - A stamp is widened to 64 bits as the value, among those sharing its low
//   32 bits, nearest the stamp the estimate predicts for the handling time:
//   wrap-around every 49.7 days, a long idle and events out of order all land
//   on the right value.
// - A stamp of 0 means the event carries no time: it takes its handling time.
// - An event's time is never later than its handling time and never earlier
//   than the previous event's.
//
// Times on the game's clock are in microseconds.
class EventTime {
public:
    // 1 µs a millisecond: 1000 ppm, beyond any two crystals' drift or an
    // NTP slew.
    static constexpr std::int64_t kDriftUsPerMs = 1;

    // A sample from an event that is not itself judged (a window system round
    // trip): it sets no lower bound for the events that follow.
    void calibrate(std::uint32_t stampMs, std::int64_t handledUs);
    // The time on the game's clock at which the event stamped so was made.
    std::int64_t map(std::uint32_t stampMs, std::int64_t handledUs);

    // The offset (game clock minus window system clock) now assumed; empty
    // before the first stamped event.
    std::optional<std::int64_t> offsetUs() const;

private:
    std::int64_t widen(std::uint32_t stampMs, std::int64_t handledUs) const;

    struct Estimate {
        std::int64_t offsetUs; // game clock (µs) minus stamp (ms) in µs
        std::int64_t setAtMs;  // the widened stamp when it was last lowered or aged
    };
    std::optional<Estimate> estimate_;
    std::optional<std::int64_t> previousUs_;
};
