#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "desktop/burst_player.h"
#include "desktop/pulse_connection.h"

// Bursts played through one playback stream of the speaker's own, the
// soonest way on PipeWire's pulse service: it plays a cached sample through a
// new stream, made and linked for that one play at the graph's default
// quantum, tens of milliseconds late. This stream asks for 5 ms and stays
// corked (out of the graph, so the device may suspend) until a burst comes:
// the burst is written whole, the stream uncorked, and corked again once the
// server has played it out. Its request size is far larger than its latency,
// so the server asks for more data rarely, not every few milliseconds, while
// a burst plays. A new burst drops what is left of the old one; closing the
// game ends it.
class CorkedStreamPlayer : public BurstPlayer {
public:
    // `replay` plays what waits, once the stream is ready.
    CorkedStreamPlayer(PulseConnection &connection, WaitingBurst &burst, std::function<void()> replay);

    void open() override;
    void play() override;
    void close() override;

private:
    void drain();

    PulseConnection &connection_;
    WaitingBurst &burst_;
    std::function<void()> replay_;

    PulseStream stream_;
    std::map<int, std::vector<std::int16_t>> bursts_; // each made once
    // Whether the server has been asked to say when the stream runs dry.
    bool draining_ = false;
    bool writtenWhileDraining_ = false;
};
