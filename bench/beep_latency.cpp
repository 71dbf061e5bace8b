#include <QApplication>
#include <QTimer>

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

#include "bench/onsets.h"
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
        reportLatency(asked, onsets.times());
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
    reportLatency(speaker.asked, onsets.times());
    return 0;
}
