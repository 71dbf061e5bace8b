#include <QApplication>
#include <QTimer>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/audio_speaker.h"
#include "game/beep_tone.h"
#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/form1.h"

// How long after a burst is asked for its first sample sounds: from the call
// to the first loud sample recorded from the sink's monitor. Both sides are
// timed on CLOCK_MONOTONIC; the recording's own delay is the same for the
// game and the floor.
//
// Usage: beep_latency game SECONDS SINK   the game as main() builds it, on the
//                                          offscreen platform, no input: every
//                                          blow lands; timed from the landing tick
//        beep_latency floor BURSTS SINK   a bare libpulse client (the simple API,
//                                          5 ms latency) writing the same bursts
// Prints latency_median_ms=, latency_p99_ms=, latency_count=.

namespace {

constexpr int kRate = 44100;
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, kRate, 1};

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct SimpleFree {
    void operator()(pa_simple *s) const { pa_simple_free(s); }
};
using Simple = std::unique_ptr<pa_simple, SimpleFree>;

Simple openSimple(pa_stream_direction_t direction, const char *device, int latencyMs)
{
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(latencyMs) * 1000, &kSpec));
    attr.fragsize = attr.tlength;
    int error = 0;
    Simple s(pa_simple_new(nullptr, "parry-bench", direction, device, "bench", &kSpec, nullptr, &attr, &error));
    if (!s)
        std::fprintf(stderr, "beep_latency: %s\n", pa_strerror(error));
    return s;
}

// Records the monitor and notes when each sound starts: a loud sample after
// at least 100 ms of quiet.
class Onsets {
public:
    explicit Onsets(const std::string &monitor) : simple_(openSimple(PA_STREAM_RECORD, monitor.c_str(), 5))
    {
        if (simple_)
            thread_ = std::thread([this] { run(); });
    }
    ~Onsets()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return bool(simple_); }
    std::vector<double> times() const
    {
        const std::lock_guard lock(mutex_);
        return times_;
    }

private:
    void run()
    {
        std::vector<std::int16_t> chunk(kRate / 1000); // 1 ms
        double lastLoud = -1e9;
        int error = 0;
        while (!stop_) {
            if (pa_simple_read(simple_.get(), chunk.data(), chunk.size() * 2, &error) < 0)
                return;
            const double end = nowMs();
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                if (std::abs(int(chunk[i])) < 3000)
                    continue;
                const double at = end - double(chunk.size() - i) * 1000.0 / kRate;
                if (at - lastLoud > 100) {
                    const std::lock_guard lock(mutex_);
                    times_.push_back(at);
                }
                lastLoud = at;
            }
        }
    }

    Simple simple_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::vector<double> times_;
};

// The game's speaker, timing each burst from the call the landing tick makes.
class TimedSpeaker : public Speaker {
public:
    void beep(int times) override
    {
        asked.push_back(nowMs());
        speaker_.beep(times);
    }
    std::vector<double> asked;

private:
    AudioSpeaker speaker_;
};

void report(const std::vector<double> &asked, const std::vector<double> &heard)
{
    std::vector<double> latencies;
    for (double a : asked) {
        const auto h = std::lower_bound(heard.begin(), heard.end(), a - 1);
        if (h != heard.end() && *h - a < 500)
            latencies.push_back(*h - a);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto rank = [&](double q) {
        return latencies.empty() ? -1.0
                                 : latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))];
    };
    std::printf("latency_median_ms=%.3f\nlatency_p99_ms=%.3f\nlatency_count=%zu\nlatency_asked=%zu\n", rank(0.5),
                rank(0.99), latencies.size(), asked.size());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: beep_latency game SECONDS SINK | floor BURSTS SINK\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::max(1, std::atoi(argv[2]));
    const std::string sink = argv[3];
    Onsets onsets(sink + ".monitor");
    if (!onsets.ok())
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    if (mode == "floor") {
        const Simple player = openSimple(PA_STREAM_PLAYBACK, sink.c_str(), 5);
        if (!player)
            return 1;
        std::vector<double> asked;
        int error = 0;
        for (int i = 0; i < count; ++i) {
            const std::vector<std::int16_t> burst = BeepTone{}.burst(i % 2 ? 3 : 30, kRate);
            asked.push_back(nowMs());
            pa_simple_write(player.get(), burst.data(), burst.size() * 2, &error);
            pa_simple_drain(player.get(), &error);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        report(asked, onsets.times());
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TimedSpeaker speaker;
    Form1 form(speaker);
    GameClock clock;
    form.load();
    GameWindow window(form, clock);
    QTimer::singleShot(count * 1000 + 500, [] { QCoreApplication::exit(); });
    window.show();
    QCoreApplication::exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report(speaker.asked, onsets.times());
    return 0;
}
