#pragma once

#include <cstdint>
#include <vector>

// The sound of the game's beeps: each beep is a short tone followed by a short
// silence, so that beeps sounded back to back are heard one by one. The tone
// fades in and out so that neither of its edges clicks.
class BeepTone {
public:
    int frequencyHz = 880;
    int toneMs = 24;
    int gapMs = 8;
    int fadeMs = 3;
    std::int16_t peak = 12000;

    int toneSamples(int sampleRate) const;
    int fadeSamples(int sampleRate) const;
    int beepSamples(int sampleRate) const;

    // Mono 16-bit samples of `times` beeps in a row; empty for times <= 0.
    std::vector<std::int16_t> burst(int times, int sampleRate) const;
};
