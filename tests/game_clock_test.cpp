#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "desktop/game_clock.h"

// Names the wake-up in failure messages (found by argument lookup).
void PrintTo(GameClock::Wakeup wakeup, std::ostream *out)
{
    *out << (wakeup == GameClock::Wakeup::TimerFd ? "timerfd" : "QTimer");
}

namespace {

using Wakeup = GameClock::Wakeup;

// A loop that a clock which never fires would leave waiting ends after this.
constexpr int kGiveUpMs = 5000;

// The clock under test, both ways it can wake, with the game's time at each
// due() it emits. Waits run the event loop and end on a Qt timer of their own,
// never on the clock under test.
class ClockTest : public testing::TestWithParam<Wakeup> {
protected:
    ClockTest()
    {
        QObject::connect(&clock, &GameClock::due, &loop, [this] {
            wakes.push_back(clock.now());
            if (onDue)
                onDue();
            if (wakes.size() >= awaited)
                loop.quit();
        });
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    }

    // Until the clock has fired `count` times in all, or the give-up time.
    void waitForWakes(std::size_t count)
    {
        awaited = count;
        if (wakes.size() < count) {
            giveUp.start(kGiveUpMs);
            loop.exec();
            giveUp.stop();
        }
        awaited = std::numeric_limits<std::size_t>::max();
    }

    // Until the clock reads `ms`, counting whatever it fires meanwhile.
    void runUntil(std::int64_t ms)
    {
        QTimer::singleShot(int(std::max<std::int64_t>(ms - clock.now(), 0)), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }

    QEventLoop loop;
    QTimer giveUp;
    GameClock clock{GetParam()};
    std::vector<std::int64_t> wakes;
    std::function<void()> onDue;
    std::size_t awaited = std::numeric_limits<std::size_t>::max();
};

// Fires once for one arming, not before its due time, and not from inside
// armFor itself.
TEST_P(ClockTest, firesOnceWhenItsDueTimeComes)
{
    const std::int64_t due = clock.now() + 20;
    clock.armFor(due);
    EXPECT_TRUE(wakes.empty());
    waitForWakes(1);
    runUntil(due + 60);
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_GE(wakes[0], due);
}

// As the game does: each due() arms the next tick from inside its handler,
// and each arming fires exactly once.
TEST_P(ClockTest, reArmedFromItsOwnHandlerFiresOncePerArming)
{
    const std::int64_t first = clock.now() + 10;
    const std::vector<std::int64_t> dues = {first, first + 15, first + 15, first + 30};
    onDue = [&] {
        if (wakes.size() < dues.size())
            clock.armFor(dues[wakes.size()]);
    };
    clock.armFor(dues[0]);
    waitForWakes(dues.size());
    runUntil(dues.back() + 60);
    ASSERT_EQ(wakes.size(), dues.size());
    for (std::size_t i = 0; i < dues.size(); ++i)
        EXPECT_GE(wakes[i], dues[i]) << "wake " << i;
}

// Arming again replaces the pending due time, whether later, earlier or the
// same: only the latest fires.
TEST_P(ClockTest, reArmingReplacesThePendingDueTime)
{
    struct Case {
        std::int64_t first, second; // after now
    };
    for (const Case c : {Case{20, 80}, Case{150, 20}, Case{30, 30}, Case{-5, 40}}) {
        SCOPED_TRACE(testing::Message() << "first +" << c.first << " ms, then +" << c.second << " ms");
        wakes.clear();
        const std::int64_t base = clock.now();
        clock.armFor(base + c.first);
        clock.armFor(base + c.second);
        runUntil(base + std::max(c.first, c.second) + 60);
        ASSERT_EQ(wakes.size(), 1u);
        EXPECT_GE(wakes[0], base + c.second);
    }
}

// An empty due time disarms, both a pending one and one that has passed but
// not yet been delivered.
TEST_P(ClockTest, emptyDueTimeDisarms)
{
    for (const std::int64_t offset : {30, -5}) {
        SCOPED_TRACE(testing::Message() << "armed for +" << offset << " ms");
        const std::int64_t base = clock.now();
        clock.armFor(base + offset);
        clock.armFor(std::nullopt);
        runUntil(base + std::max<std::int64_t>(offset, 0) + 60);
        EXPECT_TRUE(wakes.empty());
    }
}

// A due time that has passed fires once on the next turn of the event loop,
// never inside armFor; the farthest past cannot overflow into the future.
TEST_P(ClockTest, passedDueTimeFiresOnTheNextTurn)
{
    QTimer::singleShot(5, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(); // so that now() - 1 has passed
    for (const std::int64_t due : {clock.now() - 1, clock.now(), std::int64_t(0), std::int64_t(-1000),
                                   std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(testing::Message() << "due at " << due << " ms");
        wakes.clear();
        clock.armFor(due);
        EXPECT_TRUE(wakes.empty());
        waitForWakes(1);
        runUntil(clock.now() + 30);
        ASSERT_EQ(wakes.size(), 1u);
        EXPECT_GE(wakes[0], due);
    }
}

// The farthest due time waits rather than overflowing into the past.
TEST_P(ClockTest, farthestDueTimeWaits)
{
    clock.armFor(std::numeric_limits<std::int64_t>::max());
    runUntil(clock.now() + 60);
    EXPECT_TRUE(wakes.empty());
}

INSTANTIATE_TEST_SUITE_P(BothWakeups, ClockTest, testing::Values(Wakeup::TimerFd, Wakeup::QtTimer),
                         [](const testing::TestParamInfo<Wakeup> &info) {
                             return info.param == Wakeup::TimerFd ? "timerFd" : "qtTimer";
                         });

// The game's clock wakes through a timerfd on Linux, not the fallback.
TEST(GameClock, wakesThroughTimerFdByDefault)
{
    EXPECT_EQ(GameClock().wakeup(), Wakeup::TimerFd);
}

int openFds()
{
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return int(std::distance(begin(fds), end(fds)));
}

// Each clock holds one file descriptor and closes it when destroyed, armed or
// not.
TEST(GameClock, releasesItsTimerWhenDestroyed)
{
    const int before = openFds();
    {
        GameClock armed;
        armed.armFor(armed.now() + 1000);
        GameClock idle;
        EXPECT_EQ(openFds(), before + 2);
    }
    EXPECT_EQ(openFds(), before);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
