#include "corked_stream_player.h"

#include <utility>

#include "game/beep_tone.h"

namespace {

// The stream's buffering: the server derives the stream's latency from these,
// as (tlength - 2 minreq) / 2, and asks for more data whenever minreq bytes
// could be written. A request longer than the game's longest burst
// (30 beeps, 0.96 s) means at most one such message a burst.
constexpr pa_usec_t kStreamLatencyUs = 5'000;
constexpr pa_usec_t kStreamRequestUs = 1'000'000;

} // namespace

CorkedStreamPlayer::CorkedStreamPlayer(PulseConnection &connection, WaitingBurst &burst,
                                       std::function<void()> replay)
    : connection_(connection), burst_(burst), replay_(std::move(replay))
{
}

void CorkedStreamPlayer::open()
{
    stream_.reset(
        pa_stream_new_with_proplist(connection_.context(), "Beeps", &kBurstSpec, nullptr, connection_.properties()));
    if (!stream_) {
        connection_.fail();
        return;
    }
    pa_stream_set_state_callback(
        stream_.get(),
        [](pa_stream *s, void *userdata) {
            auto *self = static_cast<CorkedStreamPlayer *>(userdata);
            switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                self->connection_.ready();
                self->replay_();
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                self->connection_.fail();
                break;
            default:
                break;
            }
        },
        this);
    const auto request = std::uint32_t(pa_usec_to_bytes(kStreamRequestUs, &kBurstSpec));
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(2 * kStreamLatencyUs, &kBurstSpec)) + 2 * request;
    attr.minreq = request;
    attr.prebuf = 0; // a burst starts as soon as the stream is uncorked, however short
    attr.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr,
                                   pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
                                   nullptr)
        < 0)
        connection_.fail();
}

// Drops what is left of the last burst, writes the new one whole and lets the
// stream play; it is corked again once the server has played it out.
void CorkedStreamPlayer::play()
{
    burst_.waiting = false;
    // Once drained the stream holds nothing, and a flush would only cost a
    // message each way.
    if (draining_)
        forget(pa_stream_flush(stream_.get(), nullptr, nullptr));
    if (burst_.times <= 0)
        return; // the drain under way, or the next, corks the emptied stream
    std::vector<std::int16_t> &burst = bursts_[burst_.times];
    if (burst.empty())
        burst = BeepTone{}.burst(burst_.times, kBurstRate);
    // The library copies the samples. They go where the server reads next,
    // not after what was last written: a burst's end seldom fills the graph's
    // last cycle, the server reads that cycle whole all the same, and a burst
    // written after it would lose its start up to where the server had read,
    // as much as a whole cycle (docs/notes/sound-servers.md).
    if (pa_stream_write(stream_.get(), burst.data(), burst.size() * sizeof(std::int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE_ON_READ)
        < 0)
        return; // the stream has failed and says so
    forget(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
    drain();
}

// Corks the stream once it has played all it was given. One drain at a time:
// PipeWire's pulse service keeps only the latest of several, so a burst
// written while one is under way asks for the next when it is answered.
void CorkedStreamPlayer::drain()
{
    if (draining_) {
        writtenWhileDraining_ = true;
        return;
    }
    draining_ = true;
    writtenWhileDraining_ = false;
    forget(pa_stream_drain(
        stream_.get(),
        [](pa_stream *s, int, void *userdata) {
            auto *self = static_cast<CorkedStreamPlayer *>(userdata);
            self->draining_ = false;
            if (self->writtenWhileDraining_)
                self->drain();
            else
                forget(pa_stream_cork(s, 1, nullptr, nullptr));
        },
        this));
}

void CorkedStreamPlayer::close()
{
    if (stream_)
        pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
}
