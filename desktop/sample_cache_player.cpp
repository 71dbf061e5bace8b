#include "sample_cache_player.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "game/beep_tone.h"

namespace {

// Closing leaves a burst still sounding to the server, which plays it out
// in under a second. PipeWire's pulse service (0.3.65, Debian 12) crashes when
// a client leaves just after ending one of its playbacks, so closing waits
// until this long after the speaker last ended one. Only this way ends
// playbacks, and it plays on any server that does not name itself PipeWire.
constexpr pa_usec_t kLeaveAfterEndUs = 250'000;

// The same name for the same burst in every run of the game, so the server
// keeps one copy of each however often the game starts.
std::string sampleName(int times)
{
    return "parry-beeps-" + std::to_string(times);
}

} // namespace

SampleCachePlayer::SampleCachePlayer(PulseConnection &connection, WaitingBurst &burst, std::function<void()> replay)
    : connection_(connection), burst_(burst), replay_(std::move(replay))
{
}

void SampleCachePlayer::open()
{
    connection_.ready();
    replay_();
}

// Plays the waiting burst once the server holds it.
void SampleCachePlayer::play()
{
    stopSounding();
    if (burst_.times <= 0) {
        burst_.waiting = false;
        return;
    }
    const auto sample = samples_.find(burst_.times);
    if (sample == samples_.end()) {
        upload(burst_.times); // plays once the server holds it
        return;
    }
    if (!sample->second.uploaded)
        return;
    burst_.waiting = false;
    pa_operation *operation = pa_context_play_sample_with_proplist(
        connection_.context(), sampleName(burst_.times).c_str(), nullptr, PA_VOLUME_INVALID,
        connection_.properties(),
        [](pa_context *, std::uint32_t index, void *self) { static_cast<SampleCachePlayer *>(self)->started(index); },
        this);
    if (!operation)
        return; // the context has failed and says so
    playWanted_ = ++playsAsked_;
    wantedLasts_ = pa_bytes_to_usec(std::uint64_t(BeepTone{}.beepSamples(kBurstRate)) * std::uint64_t(burst_.times)
                                        * sizeof(std::int16_t),
                                    &kBurstSpec);
    forget(operation);
}

void SampleCachePlayer::upload(int times)
{
    Sample &sample = samples_[times];
    sample.samples = BeepTone{}.burst(times, kBurstRate);
    sample.upload.reset(pa_stream_new_with_proplist(connection_.context(), sampleName(times).c_str(), &kBurstSpec,
                                                    nullptr, connection_.properties()));
    if (!sample.upload) {
        samples_.erase(times);
        burst_.waiting = false;
        return;
    }
    pa_stream_set_state_callback(
        sample.upload.get(),
        [](pa_stream *s, void *self) { static_cast<SampleCachePlayer *>(self)->uploadChanged(s); }, this);
    if (pa_stream_connect_upload(sample.upload.get(), sample.samples.size() * sizeof(std::int16_t)) < 0) {
        pa_stream_set_state_callback(sample.upload.get(), nullptr, nullptr);
        samples_.erase(times);
        burst_.waiting = false;
    }
}

void SampleCachePlayer::uploadChanged(pa_stream *stream)
{
    auto found = samples_.begin();
    while (found != samples_.end() && found->second.upload.get() != stream)
        ++found;
    if (found == samples_.end())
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
            replay_();
            break;
        }
        [[fallthrough]];
    case PA_STREAM_FAILED:
        // Without the server the context fails too and says so; a server
        // that refused the upload leaves the burst unheard and is asked
        // again at the next.
        if (burst_.times == found->first)
            burst_.waiting = false;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        spent_.push_back(std::move(sample.upload));
        samples_.erase(found);
        break;
    default:
        break;
    }
}

void SampleCachePlayer::started(std::uint32_t index)
{
    ++playsAnswered_;
    if (index == PA_INVALID_INDEX)
        return;
    if (playsAnswered_ == playWanted_) {
        sounding_ = index;
        soundingUntil_ = pa_rtclock_now() + wantedLasts_;
    } else
        end(index);
}

void SampleCachePlayer::end(std::uint32_t index)
{
    forget(pa_context_kill_sink_input(connection_.context(), index, nullptr, nullptr));
    lastEnded_ = pa_rtclock_now();
}

void SampleCachePlayer::stopSounding()
{
    playWanted_ = 0;
    if (sounding_ != PA_INVALID_INDEX && pa_rtclock_now() < soundingUntil_)
        end(sounding_);
    sounding_ = PA_INVALID_INDEX;
}

void SampleCachePlayer::close()
{
    while (connection_.output() == PulseConnection::Output::Ready && lastEnded_ != 0
           && pa_rtclock_now() < lastEnded_ + kLeaveAfterEndUs) {
        connection_.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection_.lock();
    }
    for (auto &[times, sample] : samples_) {
        if (sample.upload)
            pa_stream_set_state_callback(sample.upload.get(), nullptr, nullptr);
    }
}
