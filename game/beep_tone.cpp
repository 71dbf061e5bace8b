#include "beep_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

int samplesIn(int ms, int sampleRate)
{
    return static_cast<int>(static_cast<std::int64_t>(sampleRate) * ms / 1000);
}

} // namespace

int BeepTone::toneSamples(int sampleRate) const { return samplesIn(toneMs, sampleRate); }
int BeepTone::fadeSamples(int sampleRate) const { return samplesIn(fadeMs, sampleRate); }
int BeepTone::beepSamples(int sampleRate) const { return samplesIn(toneMs + gapMs, sampleRate); }

std::vector<std::int16_t> BeepTone::burst(int times, int sampleRate) const
{
    if (times <= 0 || sampleRate <= 0)
        return {};

    const int tone = toneSamples(sampleRate);
    const int fade = fadeSamples(sampleRate);
    const double step = 2 * std::numbers::pi * frequencyHz / sampleRate;

    // One beep, silence included; every beep of the burst is the same.
    std::vector<std::int16_t> beep(beepSamples(sampleRate), 0);
    for (int i = 0; i < tone; ++i) {
        // Raised-cosine ramps: the envelope is 0 on the tone's first and last
        // sample and reaches 1 after `fade` samples.
        const int edge = std::min(i, tone - 1 - i);
        const double envelope =
            edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        beep[i] = static_cast<std::int16_t>(std::lround(peak * envelope * std::sin(step * i)));
    }

    std::vector<std::int16_t> samples;
    samples.reserve(beep.size() * times);
    for (int n = 0; n < times; ++n)
        samples.insert(samples.end(), beep.begin(), beep.end());
    return samples;
}
