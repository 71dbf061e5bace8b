#include "audio_speaker.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/beep_tone.h"

// The speaker drives libpulse's asynchronous API from its threaded main loop,
// and plays each burst in the way that sounds soonest on the server it finds,
// for the least work of the game's.
//
// PulseAudio plays from its sample cache. A burst is uploaded once, the first
// time a burst of that many beeps sounds; from then on a blow costs one short
// message, the server mixes the burst straight into the sink, and plays it to
// its end with no word to the game, whose sound thread sleeps in poll. A new
// burst replaces the old one by ending the old one's playback on the server;
// closing the game leaves the last one to play out.
//
// PipeWire's pulse service plays a cached sample through a new stream of its
// own, made and linked for that one play at the graph's default quantum: tens
// of milliseconds late. There the speaker keeps one playback stream asking
// for 5 ms, corked (out of the graph, so the device may suspend) until a burst
// comes: the burst is written whole, the stream uncorked, and corked again
// once the server has played it out. Its request size is far larger than its
// latency, so the server asks for more data rarely, not every few
// milliseconds, while a burst plays. A new burst drops what is left of the
// old one; closing the game ends it.
//
// When the server goes away the speaker stays silent for the rest of the
// game: it does not watch for a new server, which would mean a retry loop or
// a watch on the runtime directory for a case a player mends by restarting.

namespace {

constexpr int kSampleRate = 44100;
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, kSampleRate, 1};
// Closing leaves a burst still sounding to the server, which plays it out
// in under a second. PipeWire's pulse service (0.3.65, Debian 12) crashes when
// a client leaves just after ending one of its playbacks, so closing waits
// until this long after the speaker last ended one.
constexpr pa_usec_t kLeaveAfterEndUs = 250'000;

// The stream's buffering on PipeWire: the server derives the stream's
// latency from these, as (tlength - 2 minreq) / 2, and asks for more data
// whenever minreq bytes could be written. A request longer than the game's
// longest burst (30 beeps, 0.96 s) means at most one such message a burst.
constexpr pa_usec_t kStreamLatencyUs = 5'000;
constexpr pa_usec_t kStreamRequestUs = 1'000'000;

constexpr char kNoSound[] = "parry: no sound output; the game plays on silently\n";
constexpr char kSoundLost[] = "parry: the sound output stopped; the game plays on silently\n";

struct LoopFree {
    void operator()(pa_threaded_mainloop *loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextUnref {
    void operator()(pa_context *context) const { pa_context_unref(context); }
};
struct StreamUnref {
    void operator()(pa_stream *stream) const { pa_stream_unref(stream); }
};
struct ProplistFree {
    void operator()(pa_proplist *list) const { pa_proplist_free(list); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

// The speaker never waits for an operation; the library keeps it until done.
void forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// The same name for the same burst in every run of the game, so the server
// keeps one copy of each however often the game starts.
std::string sampleName(int times)
{
    return "parry-beeps-" + std::to_string(times);
}

Proplist gameProperties()
{
    Proplist properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Parry");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, "parry");
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "game");
    return properties;
}

} // namespace

// Everything below `api` is touched only with the loop's lock held: on the
// loop's thread in its callbacks, or on the game's thread in beep() and close().
struct AudioSpeaker::Impl {
    std::atomic<Output> output{Output::Connecting};
    std::unique_ptr<pa_threaded_mainloop, LoopFree> loop;
    pa_mainloop_api *api = nullptr;
    // Events belong to the loop, which frees them with itself.
    pa_defer_event *connectEvent = nullptr;
    pa_defer_event *playEvent = nullptr;
    std::unique_ptr<pa_context, ContextUnref> context;
    Proplist properties = gameProperties();

    // How bursts reach the server, known once it has said what it is.
    enum class Way { Unknown, Cache, Stream };
    Way way = Way::Unknown;

    // A burst the server holds, by its number of beeps; `upload` is the
    // stream that carries it there, kept until the speaker closes.
    struct Sample {
        bool uploaded = false;
        bool refused = false;
        std::unique_ptr<pa_stream, StreamUnref> upload;
        std::vector<std::int16_t> samples; // until written
    };
    std::map<int, Sample> samples;
    // Streams of refused uploads: a stream may not go while it calls back.
    std::vector<std::unique_ptr<pa_stream, StreamUnref>> spent;

    bool burstWaiting = false; // a burst the server has not been asked to play yet
    int waitingTimes = 0;
    // The server answers plays in order with the playback it started. Only
    // the answer to the latest play, if still wanted, is the burst sounding;
    // every other playback is ended as soon as its answer comes.
    std::uint64_t playsAsked = 0;
    std::uint64_t playsAnswered = 0;
    std::uint64_t playWanted = 0; // 0: none
    pa_usec_t wantedLasts = 0;
    std::uint32_t sounding = PA_INVALID_INDEX;
    // When the burst sounding ends by itself. The server may give its number
    // to a new playback soon after, so a burst that has ended is not ended
    // again.
    pa_usec_t soundingUntil = 0;
    pa_usec_t lastEnded = 0;

    // The stream way: the one playback stream, each burst made once, and
    // whether the server has been asked to say when the stream runs dry.
    std::unique_ptr<pa_stream, StreamUnref> stream;
    std::map<int, std::vector<std::int16_t>> bursts;
    bool draining = false;
    bool writtenWhileDraining = false;

    bool start();
    void connect();
    void chooseWay(const pa_server_info *info);
    void openStream();
    void play();
    void playOnStream();
    void drain();
    void upload(int times);
    void uploadChanged(pa_stream *stream);
    void started(std::uint32_t index);
    void end(std::uint32_t index);
    void stopSounding();
    void fail();
    void close();
};

bool AudioSpeaker::Impl::start()
{
    loop.reset(pa_threaded_mainloop_new());
    if (!loop)
        return false;
    pa_threaded_mainloop_set_name(loop.get(), "parry-sound");
    api = pa_threaded_mainloop_get_api(loop.get());
    if (pa_threaded_mainloop_start(loop.get()) < 0) {
        api = nullptr;
        return false;
    }
    // Connecting runs on the loop's thread: reading the library's settings
    // and reaching the server stay off the game's start-up.
    pa_threaded_mainloop_lock(loop.get());
    connectEvent = api->defer_new(
        api, [](pa_mainloop_api *, pa_defer_event *, void *impl) { static_cast<Impl *>(impl)->connect(); }, this);
    playEvent = api->defer_new(
        api, [](pa_mainloop_api *, pa_defer_event *, void *impl) { static_cast<Impl *>(impl)->play(); }, this);
    api->defer_enable(playEvent, 0);
    pa_threaded_mainloop_unlock(loop.get());
    return true;
}

void AudioSpeaker::Impl::connect()
{
    api->defer_enable(connectEvent, 0);
    context.reset(pa_context_new_with_proplist(api, "Parry", properties.get()));
    if (!context) {
        fail();
        return;
    }
    pa_context_set_state_callback(
        context.get(),
        [](pa_context *c, void *userdata) {
            auto *impl = static_cast<Impl *>(userdata);
            switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                forget(pa_context_get_server_info(
                    c, [](pa_context *, const pa_server_info *info, void *i) { static_cast<Impl *>(i)->chooseWay(info); },
                    impl));
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                impl->fail();
                break;
            default:
                break;
            }
        },
        this);
    // A game must not start a sound server of its own.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail();
}

// PipeWire names itself in the pulse service's server name.
void AudioSpeaker::Impl::chooseWay(const pa_server_info *info)
{
    if (!info) {
        fail();
        return;
    }
    if (std::string_view(info->server_name ? info->server_name : "").find("PipeWire") != std::string_view::npos) {
        way = Way::Stream;
        openStream();
        return;
    }
    way = Way::Cache;
    output = Output::Ready;
    play();
}

void AudioSpeaker::Impl::openStream()
{
    stream.reset(pa_stream_new_with_proplist(context.get(), "Beeps", &kSpec, nullptr, properties.get()));
    if (!stream) {
        fail();
        return;
    }
    pa_stream_set_state_callback(
        stream.get(),
        [](pa_stream *s, void *userdata) {
            auto *impl = static_cast<Impl *>(userdata);
            switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                impl->output = Output::Ready;
                impl->play();
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                impl->fail();
                break;
            default:
                break;
            }
        },
        this);
    const auto request = std::uint32_t(pa_usec_to_bytes(kStreamRequestUs, &kSpec));
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(2 * kStreamLatencyUs, &kSpec)) + 2 * request;
    attr.minreq = request;
    attr.prebuf = 0; // a burst starts as soon as the stream is uncorked, however short
    attr.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream.get(), nullptr, &attr,
                                   pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
                                   nullptr)
        < 0)
        fail();
}

// Asks the server to play the waiting burst, once it holds it, in place of
// whatever still sounds.
void AudioSpeaker::Impl::play()
{
    api->defer_enable(playEvent, 0);
    if (output != Output::Ready || !burstWaiting)
        return;
    if (way == Way::Stream) {
        playOnStream();
        return;
    }
    stopSounding();
    if (waitingTimes <= 0) {
        burstWaiting = false;
        return;
    }
    const auto sample = samples.find(waitingTimes);
    if (sample == samples.end()) {
        upload(waitingTimes); // plays once the server holds it
        return;
    }
    if (!sample->second.uploaded)
        return;
    burstWaiting = false;
    pa_operation *operation = pa_context_play_sample_with_proplist(
        context.get(), sampleName(waitingTimes).c_str(), nullptr, PA_VOLUME_INVALID, properties.get(),
        [](pa_context *, std::uint32_t index, void *impl) { static_cast<Impl *>(impl)->started(index); }, this);
    if (!operation)
        return; // the context has failed and says so
    playWanted = ++playsAsked;
    wantedLasts = pa_bytes_to_usec(
        std::uint64_t(BeepTone{}.beepSamples(kSampleRate)) * std::uint64_t(waitingTimes) * sizeof(std::int16_t), &kSpec);
    forget(operation);
}

// Drops what is left of the last burst, writes the new one whole and lets the
// stream play; it is corked again once the server has played it out.
void AudioSpeaker::Impl::playOnStream()
{
    burstWaiting = false;
    // Once drained the stream holds nothing, and a flush would only cost a
    // message each way.
    if (draining)
        forget(pa_stream_flush(stream.get(), nullptr, nullptr));
    if (waitingTimes <= 0)
        return; // the drain under way, or the next, corks the emptied stream
    std::vector<std::int16_t> &burst = bursts[waitingTimes];
    if (burst.empty())
        burst = BeepTone{}.burst(waitingTimes, kSampleRate);
    // The library copies the samples. They go where the server reads next,
    // not after what was last written: a burst's end seldom fills the graph's
    // last cycle, the server reads that cycle whole all the same, and a burst
    // written after it would lose its start up to where the server had read,
    // as much as a whole cycle of the graph (docs/notes/sound-servers.md).
    if (pa_stream_write(stream.get(), burst.data(), burst.size() * sizeof(std::int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE_ON_READ)
        < 0)
        return; // the stream has failed and says so
    forget(pa_stream_cork(stream.get(), 0, nullptr, nullptr));
    drain();
}

// Corks the stream once it has played all it was given. One drain at a time:
// PipeWire's pulse service keeps only the latest of several, so a burst
// written while one is under way asks for the next when it is answered.
void AudioSpeaker::Impl::drain()
{
    if (draining) {
        writtenWhileDraining = true;
        return;
    }
    draining = true;
    writtenWhileDraining = false;
    forget(pa_stream_drain(
        stream.get(),
        [](pa_stream *s, int, void *impl) {
            auto *self = static_cast<Impl *>(impl);
            self->draining = false;
            if (self->writtenWhileDraining)
                self->drain();
            else
                forget(pa_stream_cork(s, 1, nullptr, nullptr));
        },
        this));
}

void AudioSpeaker::Impl::upload(int times)
{
    Sample &sample = samples[times];
    sample.samples = BeepTone{}.burst(times, kSampleRate);
    sample.upload.reset(pa_stream_new_with_proplist(context.get(), sampleName(times).c_str(), &kSpec, nullptr,
                                                    properties.get()));
    if (!sample.upload) {
        samples.erase(times);
        burstWaiting = false;
        return;
    }
    pa_stream_set_state_callback(
        sample.upload.get(), [](pa_stream *s, void *impl) { static_cast<Impl *>(impl)->uploadChanged(s); }, this);
    if (pa_stream_connect_upload(sample.upload.get(), sample.samples.size() * sizeof(std::int16_t)) < 0) {
        pa_stream_set_state_callback(sample.upload.get(), nullptr, nullptr);
        samples.erase(times);
        burstWaiting = false;
    }
}

void AudioSpeaker::Impl::uploadChanged(pa_stream *stream)
{
    auto found = samples.begin();
    while (found != samples.end() && found->second.upload.get() != stream)
        ++found;
    if (found == samples.end())
        return;
    Sample &sample = found->second;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (pa_stream_write(stream, sample.samples.data(), sample.samples.size() * sizeof(std::int16_t), nullptr, 0,
                            PA_SEEK_RELATIVE)
                < 0
            || pa_stream_finish_upload(stream) < 0) {
            sample.refused = true;
            pa_stream_disconnect(stream);
        }
        sample.samples = {};
        break;
    case PA_STREAM_TERMINATED: // the upload finished, or was given up
        if (!sample.refused) {
            sample.uploaded = true;
            play();
            break;
        }
        [[fallthrough]];
    case PA_STREAM_FAILED:
        // Without the server the context fails too and says so; a server
        // that refused the upload leaves the burst unheard and is asked
        // again at the next.
        if (waitingTimes == found->first)
            burstWaiting = false;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        spent.push_back(std::move(sample.upload));
        samples.erase(found);
        break;
    default:
        break;
    }
}

void AudioSpeaker::Impl::started(std::uint32_t index)
{
    ++playsAnswered;
    if (index == PA_INVALID_INDEX)
        return;
    if (playsAnswered == playWanted) {
        sounding = index;
        soundingUntil = pa_rtclock_now() + wantedLasts;
    } else
        end(index);
}

void AudioSpeaker::Impl::end(std::uint32_t index)
{
    forget(pa_context_kill_sink_input(context.get(), index, nullptr, nullptr));
    lastEnded = pa_rtclock_now();
}

void AudioSpeaker::Impl::stopSounding()
{
    playWanted = 0;
    if (sounding != PA_INVALID_INDEX && pa_rtclock_now() < soundingUntil)
        end(sounding);
    sounding = PA_INVALID_INDEX;
}

// Says once that the game is silent: that there is no sound output, or that
// the one it had stopped.
void AudioSpeaker::Impl::fail()
{
    const Output was = output.exchange(Output::Silent);
    if (was == Output::Silent)
        return;
    std::fputs(was == Output::Ready ? kSoundLost : kNoSound, stderr);
}

void AudioSpeaker::Impl::close()
{
    if (!api)
        return;
    pa_threaded_mainloop_lock(loop.get());
    while (output == Output::Ready && lastEnded != 0 && pa_rtclock_now() < lastEnded + kLeaveAfterEndUs) {
        pa_threaded_mainloop_unlock(loop.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(loop.get());
    }
    output = Output::Silent;
    if (stream)
        pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
    if (context) {
        pa_context_set_state_callback(context.get(), nullptr, nullptr);
        pa_context_disconnect(context.get());
    }
    for (auto &[times, sample] : samples) {
        if (sample.upload)
            pa_stream_set_state_callback(sample.upload.get(), nullptr, nullptr);
    }
    pa_threaded_mainloop_unlock(loop.get());
    pa_threaded_mainloop_stop(loop.get());
    samples.clear();
    spent.clear();
    stream.reset();
    context.reset();
}

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>())
{
    if (!impl_->start())
        impl_->fail();
}

AudioSpeaker::~AudioSpeaker()
{
    impl_->close();
}

void AudioSpeaker::beep(int times)
{
    if (impl_->output == Output::Silent)
        return;
    // The loop's thread hands the burst on; here it is only noted, under a
    // lock the loop holds just while it handles an event.
    pa_threaded_mainloop_lock(impl_->loop.get());
    impl_->burstWaiting = true;
    impl_->waitingTimes = times;
    impl_->api->defer_enable(impl_->playEvent, 1);
    pa_threaded_mainloop_unlock(impl_->loop.get());
}

AudioSpeaker::Output AudioSpeaker::output() const
{
    return impl_->output;
}
