#pragma once

#include <pulse/pulseaudio.h>

// The format of every burst the speaker hands the server: mono, 16-bit.
constexpr int kBurstRate = 44100;
constexpr pa_sample_spec kBurstSpec{PA_SAMPLE_S16LE, kBurstRate, 1};

// A burst the game has asked for that the server has not been asked to play
// yet: the latest one only, as each replaces the last.
struct WaitingBurst {
    bool waiting = false;
    int times = 0;
};

// One way of handing bursts to the sound server, chosen by the speaker once
// the server has said what it is. Each call comes with the loop's lock held.
class BurstPlayer {
public:
    virtual ~BurstPlayer() = default;

    // Readies the way; once it can play, the connection is Ready and what
    // waits is played.
    virtual void open() = 0;
    // Hands the waiting burst to the server in place of whatever still
    // sounds; the burst stops waiting once handed over or given up.
    virtual void play() = 0;
    // Lets go of every callback before the speaker leaves the server; it may
    // let the lock go meanwhile to wait for what the server needs.
    virtual void close() = 0;
};
