#include "beep_queue.h"

#include <algorithm>

BeepQueue::BeepQueue(std::vector<std::int16_t> beep) : beep_(std::move(beep)) { }

void BeepQueue::start(int times)
{
    queued_ = times > 0 ? beep_.size() * static_cast<std::size_t>(times) : 0;
}

void BeepQueue::take(std::span<std::int16_t> out)
{
    // Every beep of a burst is the same, so the burst is the one beep played
    // over and over; its end lines up with the end of a beep.
    std::size_t filled = 0;
    while (filled < out.size() && queued_ > 0) {
        const std::size_t at = beep_.size() - 1 - (queued_ - 1) % beep_.size();
        const std::size_t n = std::min({out.size() - filled, beep_.size() - at, queued_});
        std::copy_n(beep_.begin() + static_cast<std::ptrdiff_t>(at), n,
                    out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
        queued_ -= n;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end(), std::int16_t{0});
}
