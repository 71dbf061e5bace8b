#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <spa/param/audio/format-utils.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/onsets.h"
#include "game/beep_tone.h"

// The ways a burst of beeps could reach the sound server, each in its
// simplest form, timed and costed alike: the sample cache (with latency
// properties on the play request), a libpulse playback stream kept corked
// between bursts, and PipeWire's own stream, inactive between bursts.
//
// Tuning, from the environment: CANDIDATE_LATENCY, the node.latency the
// cache's samples and the native stream ask for (256/48000), and
// CANDIDATE_PLAIN_UPLOAD to upload the samples without it; for the
// libpulse stream CANDIDATE_TLENGTH_MS (5) and CANDIDATE_MINREQ_MS (the
// server's choice; when given, the stream also starts without prebuffering).
//
// Usage: beep_candidates DESIGN SECONDS SINK [record] [PID...]
//   DESIGN  cache | stream | native | floor | silent (a client that plays
//           nothing), or DESIGN-idle: set up the same, and no burst played
//   plays a burst every 2 s, 30 beeps then 3 as the game's blows do; with
//   `record` it records the sink's monitor and prints the latency from each
//   burst asked to its first sample (as beep_latency does); it always prints
//   its own CPU time and that of the processes PID... (the sound server's),
//   together and each, per second, from the first burst to the end.

namespace {

constexpr int kRate = 44100;
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, kRate, 1};
using Samples = std::vector<std::int16_t>;

// The nanoseconds on CPU of every thread of a process.
double onCpuNs(const std::string &pid)
{
    double sum = 0;
    const std::string dir = "/proc/" + pid + "/task";
    std::unique_ptr<FILE, int (*)(FILE *)> ls(popen(("cat " + dir + "/*/schedstat 2>/dev/null").c_str(), "r"), pclose);
    if (!ls)
        return 0;
    double a = 0, b = 0, c = 0;
    while (std::fscanf(ls.get(), "%lf %lf %lf", &a, &b, &c) == 3)
        sum += a;
    return sum;
}

void sleepUntil(double ms)
{
    timespec t{};
    t.tv_sec = time_t(ms / 1000);
    t.tv_nsec = long((ms - double(t.tv_sec) * 1000) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

// Made before the clock starts, as the speaker makes each once.
const Samples &burstOf(int times)
{
    static const Samples thirty = BeepTone{}.burst(30, kRate);
    static const Samples three = BeepTone{}.burst(3, kRate);
    return times == 30 ? thirty : three;
}

class Player {
public:
    virtual ~Player() = default;
    virtual void burst(int times) = 0;
};

void forget(pa_operation *o)
{
    if (o)
        pa_operation_unref(o);
}

// A libpulse client on its threaded main loop, connected when made. The
// candidates are measured for as long as the process lives: none is freed.
class PulseClient : public Player {
protected:
    PulseClient()
    {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "parry-candidate");
        pa_context_set_state_callback(context_, [](pa_context *, void *l) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop *loop_;
    pa_context *context_;
};

// --- The sample cache, as the speaker plays it now, with latency asked for
// on each play.
class CachePlayer : public PulseClient {
public:
    CachePlayer()
    {
        pa_threaded_mainloop_lock(loop_);
        for (int times : {30, 3})
            upload(times);
        pa_threaded_mainloop_unlock(loop_);
        props_ = pa_proplist_new();
        const char *latency = std::getenv("CANDIDATE_LATENCY");
        pa_proplist_sets(props_, "node.latency", latency ? latency : "256/48000");
        pa_proplist_sets(props_, PA_PROP_MEDIA_ROLE, "game");
    }
    void burst(int times) override
    {
        pa_threaded_mainloop_lock(loop_);
        if (sounding_ != PA_INVALID_INDEX)
            forget(pa_context_kill_sink_input(context_, sounding_, nullptr, nullptr));
        sounding_ = PA_INVALID_INDEX;
        forget(pa_context_play_sample_with_proplist(context_, ("cand-" + std::to_string(times)).c_str(), nullptr,
                                                   PA_VOLUME_INVALID, props_,
                                                   [](pa_context *, std::uint32_t index, void *self) {
                                                       static_cast<CachePlayer *>(self)->sounding_ = index;
                                                   },
                                                   this));
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    void upload(int times)
    {
        const Samples s = BeepTone{}.burst(times, kRate);
        // PipeWire's pulse service gives the stream that plays a sample the
        // sample's own properties too.
        pa_proplist *props = pa_proplist_new();
        const char *latency = std::getenv("CANDIDATE_LATENCY");
        if (!std::getenv("CANDIDATE_PLAIN_UPLOAD"))
            pa_proplist_sets(props, "node.latency", latency ? latency : "256/48000");
        pa_stream *up = pa_stream_new_with_proplist(context_, ("cand-" + std::to_string(times)).c_str(), &kSpec,
                                                    nullptr, props);
        pa_proplist_free(props);
        pa_stream_set_state_callback(up, [](pa_stream *, void *l) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop_);
        pa_stream_connect_upload(up, s.size() * 2);
        while (pa_stream_get_state(up) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(loop_);
        pa_stream_write(up, s.data(), s.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
        pa_stream_finish_upload(up);
        while (pa_stream_get_state(up) != PA_STREAM_TERMINATED && pa_stream_get_state(up) != PA_STREAM_FAILED)
            pa_threaded_mainloop_wait(loop_);
        pa_stream_unref(up);
    }
    pa_proplist *props_;
    std::uint32_t sounding_ = PA_INVALID_INDEX;
};

// --- A playback stream asking for a short latency, corked between bursts:
// a burst is written whole, the stream uncorked, and corked again once drained.
class StreamPlayer : public PulseClient {
public:
    StreamPlayer()
    {
        pa_threaded_mainloop_lock(loop_);
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
        stream_ = pa_stream_new_with_proplist(context_, "beeps", &kSpec, nullptr, props);
        pa_proplist_free(props);
        pa_stream_set_state_callback(stream_, [](pa_stream *, void *l) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop_);
        const char *ms = std::getenv("CANDIDATE_TLENGTH_MS");
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(ms ? std::atoi(ms) : 5) * 1000, &kSpec));
        // With a request size of its own, the stream starts as soon as it
        // is uncorked, however short the burst.
        attr.prebuf = std::getenv("CANDIDATE_MINREQ_MS") ? 0 : std::uint32_t(-1);
        const char *minreq = std::getenv("CANDIDATE_MINREQ_MS");
        attr.minreq = minreq ? std::uint32_t(pa_usec_to_bytes(pa_usec_t(std::atoi(minreq)) * 1000, &kSpec))
                             : std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        pa_stream_connect_playback(stream_, nullptr, &attr,
                                   pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
                                   nullptr);
        while (pa_stream_get_state(stream_) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
    }
    void burst(int times) override
    {
        const Samples &s = burstOf(times);
        pa_threaded_mainloop_lock(loop_);
        ++generation_;
        forget(pa_stream_flush(stream_, nullptr, nullptr));
        pa_stream_write(stream_, s.data(), s.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
        forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
        forget(pa_stream_drain(stream_, [](pa_stream *s, int, void *self) {
            auto *p = static_cast<StreamPlayer *>(self);
            if (p->drained_ != p->generation_)
                return;
            forget(pa_stream_cork(s, 1, nullptr, nullptr));
        }, this));
        drained_ = generation_;
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    pa_stream *stream_;
    std::uint64_t generation_ = 0;
    std::uint64_t drained_ = 0;
};

// --- PipeWire's own stream, inactive between bursts.
class NativePlayer : public Player {
public:
    NativePlayer()
    {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("parry-candidate", nullptr);
        pw_thread_loop_lock(loop_);
        const char *latency = std::getenv("CANDIDATE_LATENCY");
        pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                 PW_KEY_MEDIA_ROLE, "Game", PW_KEY_NODE_LATENCY,
                                                 latency ? latency : "256/48000", nullptr);
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.process = [](void *self) { static_cast<NativePlayer *>(self)->process(); };
        events_.drained = [](void *self) {
            auto *p = static_cast<NativePlayer *>(self);
            pw_stream_set_active(p->stream_, false);
        };
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "beeps", props, &events_, this);
        std::uint8_t buffer[1024];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S16;
        info.rate = kRate;
        info.channels = 1;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_INACTIVE),
                          params, 1);
        pw_thread_loop_start(loop_);
        pw_thread_loop_unlock(loop_);
    }
    void burst(int times) override
    {
        pw_thread_loop_lock(loop_);
        samples_ = &burstOf(times);
        at_ = 0;
        draining_ = false;
        pw_stream_set_active(stream_, true);
        pw_thread_loop_unlock(loop_);
    }

private:
    void process()
    {
        pw_buffer *b = pw_stream_dequeue_buffer(stream_);
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        auto *out = static_cast<std::int16_t *>(d.data);
        std::size_t frames = d.maxsize / 2;
        if (b->requested)
            frames = std::min<std::size_t>(frames, b->requested);
        const std::size_t n = std::min(frames, samples_->size() - at_);
        std::memcpy(out, samples_->data() + at_, n * 2);
        std::memset(out + n, 0, (frames - n) * 2);
        at_ += n;
        d.chunk->offset = 0;
        d.chunk->stride = 2;
        d.chunk->size = std::uint32_t(frames * 2);
        pw_stream_queue_buffer(stream_, b);
        if (at_ == samples_->size() && !draining_) {
            draining_ = true;
            pw_stream_flush(stream_, true);
        }
    }
    pw_thread_loop *loop_;
    pw_stream *stream_;
    pw_stream_events events_{};
    const Samples *samples_ = &burstOf(3);
    std::size_t at_ = 0;
    bool draining_ = false;
};

// --- The floor: pacat's way, a simple-API stream asking for 5 ms, written
// and drained on a thread of its own.
class FloorPlayer : public Player {
public:
    FloorPlayer()
    {
        pa_buffer_attr attr{};
        attr.maxlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(5000, &kSpec));
        int error = 0;
        simple_ = pa_simple_new(nullptr, "parry-floor", PA_STREAM_PLAYBACK, nullptr, "bench", &kSpec, nullptr, &attr,
                                &error);
    }
    void burst(int times) override
    {
        if (thread_.joinable())
            thread_.join();
        thread_ = std::thread([this, times] {
            const Samples &s = burstOf(times);
            int error = 0;
            pa_simple_write(simple_, s.data(), s.size() * 2, &error);
            pa_simple_drain(simple_, &error);
        });
    }
    ~FloorPlayer() override
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    pa_simple *simple_;
    std::thread thread_;
};

// A client that is connected and plays nothing.
class SilentPlayer : public PulseClient {
public:
    void burst(int) override { }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: beep_candidates cache|stream|native|floor|silent SECONDS SINK [record] [PID...]\n", stderr);
        return 2;
    }
    // DESIGN-idle: the design set up, but no burst played.
    std::string design = argv[1];
    const bool idle = design.ends_with("-idle");
    if (idle)
        design.resize(design.size() - 5);
    const int seconds = std::max(2, std::atoi(argv[2]));
    const std::string sink = argv[3];
    int next = 4;
    std::unique_ptr<Onsets> onsets;
    if (next < argc && std::string(argv[next]) == "record") {
        onsets = std::make_unique<Onsets>(sink + ".monitor");
        ++next;
    }
    std::vector<std::string> pids(argv + next, argv + argc);

    burstOf(30);
    std::unique_ptr<Player> player;
    if (design == "cache")
        player = std::make_unique<CachePlayer>();
    else if (design == "stream")
        player = std::make_unique<StreamPlayer>();
    else if (design == "native")
        player = std::make_unique<NativePlayer>();
    else if (design == "floor")
        player = std::make_unique<FloorPlayer>();
    else
        player = std::make_unique<SilentPlayer>();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const std::string self = std::to_string(getpid());
    const double t0 = nowMs();
    double self0 = onCpuNs(self);
    std::vector<double> server0;
    for (const auto &pid : pids)
        server0.push_back(onCpuNs(pid));
    std::vector<double> asked;
    for (int i = 0; i < seconds / 2; ++i) {
        sleepUntil(t0 + 2000.0 * i);
        asked.push_back(nowMs());
        if (!idle)
            player->burst(i % 2 ? 3 : 30);
    }
    sleepUntil(t0 + 1000.0 * seconds);
    const double t1 = nowMs();
    // The recorder's thread is ours too: leave it out by stopping it first.
    const double self1 = onCpuNs(self);
    const auto perSecond = [&](double ns) { return ns / 1e6 / ((t1 - t0) / 1000); };
    double server = 0;
    std::vector<double> byProcess;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        byProcess.push_back(onCpuNs(pids[i]) - server0[i]);
        server += byProcess.back();
    }
    std::printf("game_cpu_ms_per_s=%.3f\nserver_cpu_ms_per_s=%.3f\n", perSecond(self1 - self0), perSecond(server));
    for (std::size_t i = 0; i < pids.size(); ++i)
        std::printf("server_cpu_ms_per_s.%s=%.3f\n", pids[i].c_str(), perSecond(byProcess[i]));
    if (onsets) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reportLatency(asked, onsets->times());
    }
    std::fflush(stdout);
    std::_Exit(0);
}
