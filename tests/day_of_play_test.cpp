#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <string>

#include "game/blocking.h"
#include "game/form1.h"

// Every heap block this test binary holds, counted by its usable size, so
// that a leak of a few bytes a round shows up exactly.
namespace {
std::atomic<long long> liveBlocks{0};
std::atomic<long long> liveBytes{0};

void *counted(void *p)
{
    if (!p)
        throw std::bad_alloc();
    ++liveBlocks;
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void uncount(void *p)
{
    if (!p)
        return;
    --liveBlocks;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void *operator new(std::size_t size) { return counted(std::malloc(size ? size : 1)); }
void *operator new[](std::size_t size) { return counted(std::malloc(size ? size : 1)); }
void operator delete(void *p) noexcept { uncount(p); }
void operator delete[](void *p) noexcept { uncount(p); }
void operator delete(void *p, std::size_t) noexcept { uncount(p); }
void operator delete[](void *p, std::size_t) noexcept { uncount(p); }

namespace {

constexpr std::int64_t Hour = 3'600'000;

struct CountingSpeaker : Speaker {
    long long bursts = 0;
    void beep(int) override { ++bursts; }
};

long residentPages()
{
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident;
}

struct Footprint {
    long long blocks;
    long long bytes;
    long pages;
};

Footprint footprint() { return {liveBlocks.load(), liveBytes.load(), residentPages()}; }

// A player of a given skill: presses each shown target with that chance,
// somewhere inside it, some time before the next tick; now and then presses
// elsewhere with any button, hits a key or clicks the clock.
class Player {
public:
    explicit Player(std::uint64_t seed) : rng_(seed) { }

    void newRound() { skill_ = std::uniform_real_distribution<double>(0, 1)(rng_); }

    void playUntil(Form1 &form, std::int64_t now, std::int64_t next)
    {
        const Scene &c = form.controls;
        for (const Label *target : {&c.Lab3, &c.Lab5, &c.Lab6, &c.Lab7}) {
            if (target->Visible && chance(skill_)) {
                const std::int64_t t = between(now, next - 1);
                const Point p = inside(target->bounds());
                form.mouseDown(p, MouseButton::Left, t);
                form.mouseUp(p, MouseButton::Left, t);
            }
        }
        if (chance(0.05))
            form.mouseDown(anywhere(), std::int16_t(std::array{1, 2, 4}[pickIndex(3)]), between(now, next - 1));
        if (chance(0.01))
            form.keyDown(std::int16_t(between(0, 255)), 0, between(now, next - 1));
        if (chance(0.001)) {
            const Point p = inside(c.Lab1.bounds());
            form.mouseDown(p, MouseButton::Left, now);
            form.mouseUp(p, MouseButton::Left, now);
        }
    }

    std::int64_t pause() { return between(200, 5000); }
    Point background() { return {float(between(0, 2000)), float(between(2000, 3500))}; }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        return hi <= lo ? lo : std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }
    std::size_t pickIndex(std::size_t n) { return std::size_t(between(0, std::int64_t(n) - 1)); }
    Point inside(Rect r)
    {
        return {r.Left + float(between(0, std::int64_t(r.Width) - 1)),
                r.Top + float(between(0, std::int64_t(r.Height) - 1))};
    }
    Point anywhere() { return {float(between(0, Scene::ClientWidth - 1)), float(between(0, Scene::ClientHeight - 1))}; }

    std::mt19937_64 rng_;
    double skill_ = 0.5;
};

} // namespace

TEST(DayOfPlay, aDayOfRoundsKeepsPlayingInFlatMemory)
{
    // Twenty-four hours of rounds, each restarted by a double-click once it
    // ends, keep the game playing and hold no more memory at the end of the
    // day than after its first hour.
    const char *fromEnv = std::getenv("PARRY_DAY_SEED");
    const std::uint64_t seed = fromEnv && *fromEnv ? std::strtoull(fromEnv, nullptr, 10) : std::random_device{}();
    SCOPED_TRACE("rerun with PARRY_DAY_SEED=" + std::to_string(seed));

    CountingSpeaker speaker;
    Form1 form(speaker);
    Player player(seed);
    form.load();

    std::array<int, 24> roundsInHour{};
    std::optional<Footprint> afterFirstHour;
    // Each round's count starts again at the animation tick run while the
    // clock shows 1, and every landed blow after it sounds one burst: at each
    // round's end the count and the bursts since that tick must agree.
    long long burstsBeforeZeroing = -1; // -1: no such tick yet this round
    int roundsJudged = 0, countsAgreed = 0;
    std::int64_t now = 0;
    while (now < 24 * Hour) {
        // The hour may end between rounds as well as at a tick.
        if (!afterFirstHour && now >= Hour)
            afterFirstHour = footprint();
        const auto next = form.nextDue();
        if (!next) {
            now += player.pause();
            form.doubleClick(player.background(), now);
            player.newRound();
            burstsBeforeZeroing = -1;
            if (now < 24 * Hour)
                ++roundsInHour[std::size_t(now / Hour)];
            continue;
        }
        player.playUntil(form, now, *next);
        now = *next;
        const bool clockShowsOne = roundPhase(form.controls) == 5000;
        const std::int16_t step = form.state.AttackStep;
        const long long bursts = speaker.bursts;
        form.advanceTo(now);
        if (clockShowsOne && form.state.AttackStep != step)
            burstsBeforeZeroing = bursts;
        if (!form.nextDue() && burstsBeforeZeroing >= 0) {
            ++roundsJudged;
            countsAgreed += form.state.HitCount == speaker.bursts - burstsBeforeZeroing
                && form.controls.Lab2.Caption == std::to_string(form.state.HitCount);
        }
    }
    const Footprint endOfDay = footprint();

    for (std::size_t hour = 0; hour < roundsInHour.size(); ++hour)
        EXPECT_GT(roundsInHour[hour], 100) << "hour " << hour;
    EXPECT_GT(speaker.bursts, 10'000);
    EXPECT_GT(roundsJudged, 24 * 100);
    EXPECT_EQ(countsAgreed, roundsJudged);
    ASSERT_TRUE(afterFirstHour);
    EXPECT_LE(endOfDay.blocks - afterFirstHour->blocks, 2);
    EXPECT_LE(endOfDay.bytes - afterFirstHour->bytes, 256);
    EXPECT_LE(endOfDay.pages - afterFirstHour->pages, 64) << "resident pages grew over the day";
}
