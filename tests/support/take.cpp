/*
 * Finds the beeps in recorded samples and judges them. analyse lists them in time order with quiet
 * between, and the checks on a whole Take rely on that order.
 */
#include "take.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

Take analyse(std::vector<std::int16_t> samples)
{
    constexpr int kLoud = 3000;           // a quarter of the tone's peak
    constexpr std::size_t kCrossing = 88; // 2 ms: far less than a beep's gap
    Take take;
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) < kLoud)
            continue;
        // Counted from the last loud sample, so the tone's own zero crossings don't split it: loud
        // at 100 and 188 is one beep, at 100 and 189 two.
        if (take.beeps.empty() || i - last > kCrossing)
            take.beeps.push_back({i, 0});
        take.beeps.back().length = i - take.beeps.back().start + 1;
        last = i;
    }
    take.quietAtEnd = take.beeps.empty() ? samples.size() : samples.size() - last - 1;
    take.samples = std::move(samples);
    return take;
}

bool whole(const Heard &beep)
{
    return beep.length >= 882 && beep.length <= 1100;
}

void expectOneBurstAtTheEnd(const Take &take, std::size_t count)
{
    // A failed ASSERT returns here, before the iterator below could step back past the first beep.
    ASSERT_GE(take.beeps.size(), count);
    const auto burst = take.beeps.end() - std::ptrdiff_t(count);
    for (auto beep = burst + 1; beep != take.beeps.end(); ++beep) {
        EXPECT_TRUE(whole(*beep)) << "beep " << beep - burst << " loud for " << beep->length << " samples";
        // The second beep's distance goes unchecked, as it would be measured from the first one's
        // unreliable start.
        if (beep != burst + 1) {
            EXPECT_NEAR(double(beep->start - (beep - 1)->start), double(kBeepSamples), 45)
                << "beep " << beep - burst;
        }
    }
}

bool holed(const Take &take, std::size_t from)
{
    constexpr std::size_t kLongestGap = 617;  // 14 ms
    constexpr std::size_t kBurstsApart = 8820; // 200 ms
    for (std::size_t i = from + 1; i < take.beeps.size(); ++i) {
        const std::size_t quiet = take.beeps[i].start - take.beeps[i - 1].start - take.beeps[i - 1].length;
        if (quiet > kLongestGap && quiet < kBurstsApart)
            return true;
    }
    return false;
}
