#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "game/beep_tone.h"

// The beep's tone as samples, with no sound server.

namespace {

using Samples = std::vector<std::int16_t>;

// Where one beep's tone ends and its silence begins, at a sample rate.
struct BurstCase {
    int times;
    int sampleRate;
    int beepSamples; // tone and silence: 32 ms
    int toneSamples; // 24 ms
};

// Worked out by hand from 24 ms of tone and 8 ms of silence per beep.
constexpr BurstCase kBursts[] = {
    {1, 44100, 1411, 1058},
    {3, 44100, 1411, 1058},
    {30, 44100, 1411, 1058},
    {3, 48000, 1536, 1152},
    {30, 48000, 1536, 1152},
    {30, 8000, 256, 192},
};

class BurstShape : public testing::TestWithParam<BurstCase> { };

// A burst of n beeps is n times one beep's tone and silence, nothing more.
TEST_P(BurstShape, lastsTimesBeepsOfToneAndSilence)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    ASSERT_EQ(burst.size(), std::size_t(c.times) * std::size_t(c.beepSamples));
    EXPECT_EQ(tone.toneSamples(c.sampleRate), c.toneSamples);
    // 30 beeps fit in under a second, 3 in about a tenth.
    EXPECT_LT(burst.size(), std::size_t(c.sampleRate));
}

// Every beep sounds for its tone and is silent for its gap, so beeps sounded
// back to back are heard one by one.
TEST_P(BurstShape, eachBeepIsToneThenSilence)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    const int fade = tone.fadeSamples(c.sampleRate);
    for (int b = 0; b < c.times; ++b) {
        const auto beep = burst.begin() + std::ptrdiff_t(b) * c.beepSamples;
        // Past the fade-in the tone is loud...
        const auto loudest = std::max_element(beep + fade, beep + c.toneSamples - fade,
                                              [](auto x, auto y) { return std::abs(x) < std::abs(y); });
        EXPECT_GE(std::abs(*loudest), tone.peak * 95 / 100) << "beep " << b;
        // ...and the gap is silence.
        EXPECT_TRUE(std::all_of(beep + c.toneSamples, beep + c.beepSamples, [](auto s) { return s == 0; }))
            << "beep " << b;
    }
}

// Samples never pass the tone's peak, well inside the 16-bit range.
TEST_P(BurstShape, staysWithinThePeak)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    for (std::int16_t s : tone.burst(c.times, c.sampleRate))
        ASSERT_LE(std::abs(int(s)), int(tone.peak));
    EXPECT_LT(tone.peak, 32767);
}

// The tone starts and ends at rest and no step between neighbouring samples is
// steeper than the sine itself: no click where tone meets silence.
TEST_P(BurstShape, hasNoClickAtAnyEdge)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    const double steepest = tone.peak * 2 * std::numbers::pi * tone.frequencyHz / c.sampleRate + 1;
    for (std::size_t i = 1; i < burst.size(); ++i)
        ASSERT_LE(std::abs(burst[i] - burst[i - 1]), steepest) << "at sample " << i;
    for (int b = 0; b < c.times; ++b) {
        const std::size_t start = std::size_t(b) * std::size_t(c.beepSamples);
        EXPECT_EQ(burst[start], 0);
        EXPECT_LE(std::abs(burst[start + std::size_t(c.toneSamples) - 1]), steepest / 50);
    }
}

// Each beep swells in over its fade-in and dies away over its fade-out: its
// first and last quarter of a fade stay well under the peak, where a bare
// sine would already have reached it.
TEST_P(BurstShape, swellsInAndOutOverItsFades)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    const int quarter = tone.fadeSamples(c.sampleRate) / 4;
    const auto loudest = [](auto from, auto to) {
        return std::abs(int(*std::max_element(from, to, [](auto x, auto y) { return std::abs(x) < std::abs(y); })));
    };
    for (int b = 0; b < c.times; ++b) {
        const auto beep = burst.begin() + std::ptrdiff_t(b) * c.beepSamples;
        EXPECT_LE(loudest(beep, beep + quarter), tone.peak / 2) << "fade-in of beep " << b;
        EXPECT_LE(loudest(beep + c.toneSamples - quarter, beep + c.toneSamples), tone.peak / 2)
            << "fade-out of beep " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstShape, testing::ValuesIn(kBursts), [](const auto &info) {
    return std::to_string(info.param.times) + "BeepsAt" + std::to_string(info.param.sampleRate);
});

// The tone is a pitch the ear takes as a beep: its zero crossings match its
// frequency at any sample rate.
TEST(BeepTone, soundsAtItsFrequency)
{
    const BeepTone tone;
    for (int rate : {8000, 44100, 48000}) {
        const Samples beep = tone.burst(1, rate);
        int crossings = 0;
        for (int i = 1; i < tone.toneSamples(rate); ++i)
            crossings += (beep[i - 1] < 0) != (beep[i] < 0);
        const int expected = 2 * tone.frequencyHz * tone.toneMs / 1000;
        EXPECT_NEAR(crossings, expected, 2) << rate << " Hz";
    }
}

// No beeps, no sound.
TEST(BeepTone, noBeepsMakeNoSamples)
{
    const BeepTone tone;
    EXPECT_TRUE(tone.burst(0, 44100).empty());
    EXPECT_TRUE(tone.burst(-3, 44100).empty());
}

} // namespace
