#include "event_time.h"

#include <algorithm>

namespace {

constexpr std::int64_t kUsPerMs = 1000;

// Floored, so times before the game's start round the same way as after.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

} // namespace

std::int64_t EventTime::widen(std::uint32_t stampMs, std::int64_t handledUs) const
{
    if (!estimate_)
        return stampMs;
    const std::int64_t predicted = floorDiv(handledUs - estimate_->offsetUs, kUsPerMs);
    // The signed 32-bit difference of the low bits: the nearest value.
    return predicted + std::int32_t(stampMs - std::uint32_t(predicted));
}

void EventTime::calibrate(std::uint32_t stampMs, std::int64_t handledUs)
{
    if (stampMs == 0)
        return;
    const std::int64_t stamp = widen(stampMs, handledUs);
    const std::int64_t bound = handledUs - stamp * kUsPerMs;
    if (!estimate_) {
        estimate_ = Estimate{bound, stamp};
        return;
    }
    // An event out of order neither ages the estimate nor moves its time back.
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, stamp - estimate_->setAtMs);
    estimate_ = Estimate{std::min(estimate_->offsetUs + elapsedMs * kDriftUsPerMs, bound),
                         estimate_->setAtMs + elapsedMs};
}

std::int64_t EventTime::map(std::uint32_t stampMs, std::int64_t handledUs)
{
    std::int64_t at = handledUs;
    if (stampMs != 0) {
        calibrate(stampMs, handledUs);
        at = std::min(widen(stampMs, handledUs) * kUsPerMs + estimate_->offsetUs, handledUs);
    }
    if (previousUs_)
        at = std::max(at, *previousUs_);
    previousUs_ = at;
    return at;
}

std::optional<std::int64_t> EventTime::offsetUs() const
{
    return estimate_ ? std::optional(estimate_->offsetUs) : std::nullopt;
}
