#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the speaker hands to the sound output next: the rest of the latest
// burst, then silence for as long as no burst is sounding. A new burst
// replaces whatever the old one had left, so sound never lags behind the game.
class BeepQueue {
public:
    // `beep` is one beep's samples, its trailing silence included.
    explicit BeepQueue(std::vector<std::int16_t> beep);

    void start(int times);
    std::size_t queued() const { return queued_; }

    // Fills `out` with the next samples: the burst while it lasts, then zeros.
    void take(std::span<std::int16_t> out);

private:
    std::vector<std::int16_t> beep_;
    std::size_t queued_ = 0;
};
