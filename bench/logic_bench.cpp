#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/blocking.h"
#include "game/form1.h"

// The game's logic on the model, beside two floors: an empty loop and a copy
// of the counters.

namespace {

struct SilentSpeaker : Speaker {
    void beep(int) override { }
};

void emptyLoop(benchmark::State &run)
{
    for (auto _ : run)
        benchmark::ClobberMemory();
}
BENCHMARK(emptyLoop);

void copyGameState(benchmark::State &run)
{
    GameState from{3, 7, 11, 1};
    for (auto _ : run) {
        benchmark::DoNotOptimize(from);
        GameState to = from;
        benchmark::DoNotOptimize(to);
    }
}
BENCHMARK(copyGameState);

// One animation tick with its tally, round the whole 25-step cycle.
void animationTick(benchmark::State &run)
{
    SilentSpeaker speaker;
    Form1 form(speaker);
    form.load();
    for (auto _ : run) {
        form.Form_Load();
        benchmark::DoNotOptimize(form.state);
    }
}
BENCHMARK(animationTick);

// A second of play through the clock entry point: one animation tick and one
// clock tick; each ended round is restarted by a double-click in the loop.
void advanceOneSecond(benchmark::State &run)
{
    SilentSpeaker speaker;
    Form1 form(speaker);
    form.load();
    std::int64_t now = 0;
    for (auto _ : run) {
        now += 1000;
        form.advanceTo(now);
        if (!form.nextDue())
            form.doubleClick({100, 3000}, now);
        benchmark::DoNotOptimize(form.state);
    }
}
BENCHMARK(advanceOneSecond);

// A left press on the shown right-punch target, hit-tested through the
// stacking order and routed to Lab5_MouseDown.
void routedPress(benchmark::State &run)
{
    SilentSpeaker speaker;
    Form1 form(speaker);
    form.load();
    for (std::int64_t t : {1000, 2000, 3000})
        form.advanceTo(t); // step 4: the right-punch target shows
    const Point onTarget{2970, 1700};
    const bool shown = form.controls.Lab5.Visible;
    for (auto _ : run) {
        form.mouseDown(onTarget, MouseButton::Left, 3000);
        benchmark::DoNotOptimize(form.controls.Shape14);
    }
    if (!shown)
        run.SkipWithError("the right-punch target is not shown");
}
BENCHMARK(routedPress);

} // namespace

BENCHMARK_MAIN();
