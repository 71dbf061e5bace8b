#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/timer_schedule.h"
#include "support/logic_fixture.h"

namespace {

using namespace logic;

std::string nameOf(Timer Scene::*timer)
{
    if (timer == &Scene::Timer1)
        return "Timer1";
    if (timer == &Scene::Timer2)
        return "Timer2";
    return "other";
}

struct Delivered {
    std::string timer;
    std::int64_t nominal;
    friend bool operator==(const Delivered &, const Delivered &) = default;
};

void PrintTo(const Delivered &d, std::ostream *os) { *os << d.timer << '@' << d.nominal; }

// The two ticking timers on a clock the test drives, as the form wires them.
class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override { schedule.settle(scene, 0); }

    // Every tick due by now, each followed by the settling its handler's
    // interval changes get at the tick's nominal time.
    std::vector<Delivered> drain(std::int64_t now)
    {
        std::vector<Delivered> out;
        while (auto tick = schedule.takeDue(scene, now)) {
            out.push_back({nameOf(tick->timer), tick->nominal});
            schedule.settle(scene, tick->nominal);
        }
        return out;
    }

    Scene scene; // Timer1 and Timer2 at 1000 ms as created
    TimerSchedule schedule{{&Scene::Timer1, &Scene::Timer2}};
};

TEST_F(ScheduleTest, ticksDueTogetherRunTimer1BeforeTimer2)
{
    // Timer1 before Timer2 whenever their ticks fall due at the same moment.
    EXPECT_EQ(drain(999), (std::vector<Delivered>{}));
    EXPECT_EQ(drain(1000), (std::vector<Delivered>{{"Timer1", 1000}, {"Timer2", 1000}}));

    // A tie made by a restart is ordered the same way.
    scene.Timer2.setInterval(500);
    schedule.settle(scene, 1500);
    EXPECT_EQ(drain(2000), (std::vector<Delivered>{{"Timer1", 2000}, {"Timer2", 2000}}));
}

TEST_F(ScheduleTest, nonZeroIntervalRestartsThePeriodFromTheEventThatSetIt)
{
    // A new interval, or the same one set again, counts from the event's time.
    struct Case {
        std::int32_t interval;
        std::int64_t setAt;
        std::int64_t firstTick;
    };
    for (const Case c : {Case{400, 300, 700}, Case{1000, 300, 1300}, Case{2500, 999, 3499},
                         Case{1000, 0, 1000}}) {
        SCOPED_TRACE(::testing::Message() << c.interval << " set at " << c.setAt);
        Scene s;
        schedule.settle(s, 0);
        s.Timer2.setInterval(0);
        s.Timer1.setInterval(c.interval);
        schedule.settle(s, c.setAt);
        EXPECT_EQ(schedule.nextDue(s), c.firstTick);
        auto first = schedule.takeDue(s, c.firstTick);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->nominal, c.firstTick);
        EXPECT_EQ(schedule.nextDue(s), c.firstTick + c.interval);
    }
}

TEST_F(ScheduleTest, intervalSetInsideATickCountsFromThatTicksNominalTime)
{
    // A handler that runs late still restarts its timer from when the tick fell due.
    auto tick = schedule.takeDue(scene, 1250);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->nominal, 1000);
    scene.Timer1.setInterval(300);
    schedule.settle(scene, tick->nominal);
    EXPECT_EQ(drain(1300), (std::vector<Delivered>{{"Timer2", 1000}, {"Timer1", 1300}}));
}

TEST_F(ScheduleTest, zeroStopsATimerAndCancelsItsTickAlreadyDue)
{
    // Timer1's tick stops Timer2, whose tick at the same moment never runs.
    auto first = schedule.takeDue(scene, 1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(nameOf(first->timer), "Timer1");
    scene.Timer2.setInterval(0);
    schedule.settle(scene, first->nominal);
    EXPECT_EQ(drain(1000), (std::vector<Delivered>{}));
    EXPECT_EQ(drain(2000), (std::vector<Delivered>{{"Timer1", 2000}}));
    EXPECT_EQ(drain(3000), (std::vector<Delivered>{{"Timer1", 3000}}));

    // Stopped from input, the other one goes quiet as well.
    scene.Timer1.setInterval(0);
    schedule.settle(scene, 3100);
    EXPECT_EQ(schedule.nextDue(scene), std::nullopt);
    EXPECT_EQ(drain(100000), (std::vector<Delivered>{}));
}

TEST_F(ScheduleTest, lateWakeUpsNeverDriftTheTicks)
{
    // 10,000 ticks taken late still fall on exact multiples of each period.
    scene.Timer2.setInterval(700);
    schedule.settle(scene, 0);
    std::int64_t last1 = 0, last2 = 0;
    int ticks1 = 0, step = 0;
    while (ticks1 < 10000) {
        const auto due = schedule.nextDue(scene);
        ASSERT_TRUE(due);
        const std::int64_t late = (++step * 37) % 250; // under the gap, so nothing is skipped
        auto tick = schedule.takeDue(scene, *due + late);
        ASSERT_TRUE(tick);
        schedule.settle(scene, tick->nominal);
        if (tick->timer == &Scene::Timer1) {
            ASSERT_EQ(tick->nominal, last1 + 1000) << "tick " << ticks1;
            last1 = tick->nominal;
            ++ticks1;
        } else {
            ASSERT_EQ(tick->nominal, last2 + 700);
            last2 = tick->nominal;
        }
    }
    EXPECT_EQ(last1, 10'000'000);
    EXPECT_EQ(schedule.nextDue(scene), std::min<std::int64_t>(last1 + 1000, last2 + 700));
}

TEST_F(ScheduleTest, aStalledTimerDeliversOneTickAtTheLatestDueTime)
{
    // Periods missed while nothing ran are skipped, not made up.
    scene.Timer2.setInterval(0);
    schedule.settle(scene, 0);
    struct Case {
        std::int64_t wake;
        std::int64_t nominal;
        std::int64_t nextDue;
    };
    for (const Case c : {Case{1000, 1000, 2000}, Case{5500, 5000, 6000}, Case{6999, 6000, 7000},
                         Case{60000, 60000, 61000}}) {
        SCOPED_TRACE(c.wake);
        EXPECT_EQ(drain(c.wake), (std::vector<Delivered>{{"Timer1", c.nominal}}));
        EXPECT_EQ(schedule.nextDue(scene), c.nextDue);
    }
}

// The same rules as the form applies them on its own clock.
class FormScheduleTest : public FormTest { };

TEST_F(FormScheduleTest, animationTickRunsBeforeTheClockTickDueWithIt)
{
    // At 1 s the animation still sees phase 0, and at 2 s it sees 5000 and zeroes.
    state().HitCount = 7; // as if carried over
    runTo(1000);
    EXPECT_EQ(state().AttackStep, 2);
    EXPECT_EQ(state().ClockCount, 1);
    EXPECT_EQ(state().HitCount, 7);
    runTo(2000);
    EXPECT_EQ(state().AttackStep, 3);
    EXPECT_EQ(state().HitCount, 1); // zeroed, then the left punch landed
}

TEST_F(FormScheduleTest, idleTimersNeverTick)
{
    // Timer3 (the phase), Timer4 and Timer5 hold intervals but wake nothing.
    EXPECT_EQ(controls().Timer4.Interval(), 10000);
    for (int second = 1; second <= 19; ++second) {
        runTo(second * 1000 + 999);
        ASSERT_EQ(state().ClockCount, second);
        ASSERT_EQ(state().AttackStep, second + 1);
    }
    runTo(20000);
    ASSERT_EQ(state().ClockCount, 0);
    EXPECT_NE(roundPhase(), 0);
    EXPECT_EQ(form.nextDue(), std::nullopt);
    const std::string ended = snapshot(form);
    const auto bursts = speaker.bursts;
    runTo(1'000'000);
    EXPECT_EQ(snapshot(form), ended);
    EXPECT_EQ(speaker.bursts, bursts);
}

TEST_F(FormScheduleTest, aFormThatSleptThroughSeveralPeriodsRunsOneTickPerTimer)
{
    // Woken only at 5.5 s, the form runs one animation tick and one clock tick, due at 5 s.
    form.advanceTo(5500);
    EXPECT_EQ(state().AttackStep, 2);
    EXPECT_EQ(state().ClockCount, 1);
    EXPECT_EQ(form.nextDue(), 6000);
}

TEST_F(FormScheduleTest, doubleClickRestartsBothPeriodsFromItsOwnTime)
{
    // The animation's same 1000 ms counts again from the double-click.
    runTo(5500);
    doubleClick(kBackground, 5500);
    EXPECT_EQ(form.nextDue(), 6000);
    runTo(6000);
    EXPECT_EQ(state().ClockCount, 6);
    EXPECT_EQ(state().AttackStep, 6); // no animation tick at 6 s
    runTo(6499);
    EXPECT_EQ(state().AttackStep, 6);
    runTo(6500);
    EXPECT_EQ(state().AttackStep, 7);
    EXPECT_EQ(state().ClockCount, 7);
}

TEST_F(FormScheduleTest, clockRestartInsideItsTickCountsFromTheTicksDueTime)
{
    // Reached late, the clock's count-2 tick still books the next one a second after it fell due.
    runTo(20000); // the round from start-up ends
    doubleClick(kBackground, 21000);
    runTo(21500);
    EXPECT_EQ(state().ClockCount, 1);
    const std::int16_t step = state().AttackStep;
    form.advanceTo(22300); // woken late
    EXPECT_EQ(state().ClockCount, 2);
    EXPECT_EQ(state().AttackStep, step + 1);
    EXPECT_EQ(controls().Timer2.Interval(), 1000);
    runTo(23000);
    EXPECT_EQ(state().ClockCount, 3); // not put off to 23300
    EXPECT_EQ(state().AttackStep, step + 2);
}

} // namespace
