#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The beeps heard in a recording of the null sink, at 44100 Hz mono.

constexpr int kRate = 44100;
constexpr std::size_t kBeepSamples = 1411; // 32 ms at 44100 Hz

// One beep as heard: where its tone starts and how long it is loud, in
// samples.
struct Heard {
    std::size_t start;
    std::size_t length;
};

// What a recording holds so far: its beeps, and how many samples of quiet
// follow the last one.
struct Take {
    std::vector<std::int16_t> samples;
    std::vector<Heard> beeps;
    std::size_t quietAtEnd = 0;

    // The beeps heard, and at least `quietMs` of recorded quiet after them:
    // anything the server still had to play would have been recorded.
    bool settled(std::size_t count, int quietMs = 300) const
    {
        return beeps.size() >= count && quietAtEnd >= std::size_t(kRate) * std::size_t(quietMs) / 1000;
    }
};

Take analyse(std::vector<std::int16_t> samples);

// A beep heard whole: its 24 ms tone is loud for at least 20 ms.
bool whole(const Heard &beep);

// The last `count` beeps of a take are one burst: whole, 32 ms apart. Its
// first beep is left out: the null sink rewrites what it has mixed ahead when
// a burst starts, which its monitor has already recorded, so the first beep
// may be heard cut short, or run into the cut-off beep of a burst it replaced.
void expectOneBurstAtTheEnd(const Take &take, std::size_t count);

// Quiet after one of a take's beeps, from `from` on, that is longer than a
// beep's own gap (8 ms, heard as 9 or 10) and shorter than the time between
// two blows. PipeWire's graph leaves such a hole where it misses a cycle on a
// busy machine: what follows is late, not lost, and says nothing of the
// speaker, which hands each burst over whole.
bool holed(const Take &take, std::size_t from);
