#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

#include "desktop/event_time.h"

namespace {

// A window system clock in whole milliseconds whose 32-bit stamp read E at
// game time 0, running `ppm` parts per million fast against the game's clock.
struct ServerClock {
    std::uint32_t epoch;
    double ppm = 0;

    std::uint32_t stampAt(std::int64_t gameUs) const
    {
        const double serverMs = double(gameUs) / 1000 * (1 + ppm / 1e6);
        return std::uint32_t(std::uint64_t(std::int64_t(serverMs)) + epoch);
    }
};

constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kPrompt = 100; // µs from a made event to its handling, with nothing in the way

// An event made at a time on the game's clock and handled some time later.
struct Event {
    std::int64_t madeUs;
    std::int64_t lateUs;
};

TEST(EventTime, aPressHandledLateKeepsTheTimeItWasMade)
{
    // Whatever the server's epoch, even one that wraps between the pointer's
    // motion and the press: motion handled at once teaches the offset, and a
    // press handled 0, 50 or 500 ms late maps back to within a millisecond
    // of when it was made, never later.
    for (const std::uint32_t epoch : {0x12345678u, 0u - 1030u, 0u - 1000u, 0u - 1u, 7u}) {
        for (const std::int64_t late : {0 * kMs, 50 * kMs, 500 * kMs}) {
            SCOPED_TRACE(testing::Message() << "epoch " << epoch << ", handled " << late / kMs << " ms late");
            const ServerClock server{epoch};
            EventTime mapping;
            for (std::int64_t t = 200 * kMs; t <= 1000 * kMs; t += 16 * kMs)
                mapping.calibrate(server.stampAt(t), t + kPrompt);
            const std::int64_t made = 1040 * kMs + 300;
            const std::int64_t at = mapping.map(server.stampAt(made), made + late + kPrompt);
            EXPECT_LE(at, made + kPrompt + 41 * EventTime::kDriftUsPerMs);
            EXPECT_GT(at, made - kMs);
        }
    }
}

TEST(EventTime, stallsNeverRaiseTheOffset)
{
    // Motion handled after stalls of up to 300 ms between prompt samples
    // leaves the estimate where the prompt ones put it.
    const ServerClock server{0xFFFF0000u};
    EventTime mapping;
    mapping.calibrate(server.stampAt(10 * kMs), 10 * kMs + kPrompt);
    const auto prompt = mapping.offsetUs();
    ASSERT_TRUE(prompt);
    for (std::int64_t t = 20 * kMs; t < 2000 * kMs; t += 20 * kMs)
        mapping.calibrate(server.stampAt(t), t + (t % 300) * kMs + kPrompt);
    EXPECT_LE(*mapping.offsetUs(), *prompt + 2 * kMs); // aged by the drift allowance at most
    const std::int64_t made = 2000 * kMs;
    EXPECT_LE(mapping.map(server.stampAt(made), made + 300 * kMs), made + kPrompt + 2 * kMs);
}

TEST(EventTime, followsAServerClockThatDrifts)
{
    // The server's clock runs 500 ppm fast or slow (a slewing NTP daemon's
    // most) for ten minutes, with motion every 50 ms and every tenth sample
    // handled 200 ms late: a late press still maps to when it was made.
    for (const double ppm : {-500.0, 500.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        const ServerClock server{0x80000000u, ppm};
        EventTime mapping;
        std::int64_t t = 0;
        for (int i = 0; t < 600'000 * kMs; ++i, t += 50 * kMs)
            mapping.calibrate(server.stampAt(t), t + (i % 10 == 9 ? 200 * kMs : kPrompt));
        const std::int64_t at = mapping.map(server.stampAt(t), t + 250 * kMs);
        EXPECT_LE(at, t + kPrompt + 2 * kMs);
        EXPECT_GE(at, t - 2 * kMs);
    }
}

TEST(EventTime, wideningSurvivesIdleLongerThanHalfTheStampRange)
{
    // 30 days without input is more than 2^31 ms: the stamp's low 32 bits
    // alone cannot say how far it moved on, the handling time can.
    const ServerClock server{0x40000000u};
    EventTime mapping;
    mapping.calibrate(server.stampAt(kMs), kMs + kPrompt);
    const std::int64_t month = 30LL * 24 * 3600 * 1000 * kMs;
    mapping.calibrate(server.stampAt(month), month + kPrompt);
    const std::int64_t made = month + 40 * kMs;
    const std::int64_t at = mapping.map(server.stampAt(made), made + 500 * kMs);
    EXPECT_LE(at, made + kPrompt + 40 * EventTime::kDriftUsPerMs);
    EXPECT_GT(at, made - kMs);
}

// Where the result must be clamped.
struct ClampCase {
    const char *name;
    std::uint32_t stamp;    // of the event mapped last
    std::int64_t handledUs; // its handling time
    std::int64_t expected;
};

void PrintTo(const ClampCase &c, std::ostream *os) { *os << c.name; }

// Before each case: motion stamped 5000 handled at 1.0001 s (offset
// -3,999,900 µs), then a press stamped 5100 handled at 1.2 s, which maps to
// 1.1002 s: the offset allowed 100 µs of drift over the 100 ms between them.
const ClampCase kClamps[] = {
    // A stamp of 0 carries no time: the handling time it is.
    {"noStampTakesItsHandlingTime", 0, 1'300'000, 1'300'000},
    // Out of order: stamped before the press, handled after it.
    {"earlierStampKeepsThePreviousEventsTime", 5050, 1'300'000, 1'100'200},
    {"stampFromAWrappedEarlierValueKeepsOrderToo", 0xFFFFFFF0u, 1'300'000, 1'100'200},
    // A stamp from the server's future is held to the moment it is handled.
    {"stampAheadOfItsHandlingIsHeldToIt", 5400, 1'300'000, 1'300'000},
    // 50 ms on, 50 µs more drift allowed.
    {"laterStampHandledLateMapsToItsOwnTime", 5150, 1'900'000, 1'150'250},
};

class EventTimeClamp : public testing::TestWithParam<ClampCase> { };

TEST_P(EventTimeClamp, neverLaterThanHandledNorEarlierThanThePreviousEvent)
{
    const ClampCase &c = GetParam();
    EventTime mapping;
    mapping.calibrate(5000, 1'000'100);
    ASSERT_EQ(mapping.map(5100, 1'200'000), 1'100'200);
    EXPECT_EQ(mapping.map(c.stamp, c.handledUs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventTimeClamp, testing::ValuesIn(kClamps),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EventTime, theFirstEventKnowsNothingBetterThanItsHandlingTime)
{
    EventTime mapping;
    EXPECT_EQ(mapping.map(123456, 777'000), 777'000);
    // The next one, prompt, lowers the offset; the one after, 30 ms late,
    // maps 1 ms after it, plus 1 µs of drift allowed for that millisecond.
    EXPECT_EQ(mapping.map(123500, 790'000), 790'000);
    EXPECT_EQ(mapping.map(123501, 821'000), 791'001);
}

TEST(EventTime, aRoundTripTeachesTheOffsetButBindsNoEvent)
{
    // A round trip's notice, handled before input queued ahead of it reaches
    // the window, must not hold that input to the notice's time.
    EventTime mapping;
    mapping.calibrate(9000, 2'000'050);
    EXPECT_EQ(mapping.map(8960, 2'100'000), 1'960'050);
}

} // namespace
