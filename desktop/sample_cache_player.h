#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "desktop/burst_player.h"
#include "desktop/pulse_connection.h"

// Bursts played from the server's sample cache, the soonest way on
// PulseAudio. A burst is uploaded once, the first time a burst of that many
// beeps sounds; from then on a blow costs one short message, the server mixes
// the burst straight into the sink, and plays it to its end with no word to
// the game, whose sound thread sleeps in poll. A new burst replaces the old
// one by ending the old one's playback on the server; closing the game leaves
// the last one to play out.
class SampleCachePlayer : public BurstPlayer {
public:
    // `replay` plays what waits, once an upload has brought its burst to the
    // server.
    SampleCachePlayer(PulseConnection &connection, WaitingBurst &burst, std::function<void()> replay);

    void open() override;
    void play() override;
    void close() override;

private:
    // A burst the server holds, by its number of beeps; `upload` is the
    // stream that carries it there, kept until the speaker closes.
    struct Sample {
        bool uploaded = false;
        bool refused = false;
        PulseStream upload;
        std::vector<std::int16_t> samples; // until written
    };

    void upload(int times);
    void uploadChanged(pa_stream *stream);
    void started(std::uint32_t index);
    void end(std::uint32_t index);
    void stopSounding();

    PulseConnection &connection_;
    WaitingBurst &burst_;
    std::function<void()> replay_;

    std::map<int, Sample> samples_;
    // Streams of refused uploads: a stream may not go while it calls back.
    std::vector<PulseStream> spent_;

    // The server answers plays in order with the playback it started. Only
    // the answer to the latest play, if still wanted, is the burst sounding;
    // every other playback is ended as soon as its answer comes.
    std::uint64_t playsAsked_ = 0;
    std::uint64_t playsAnswered_ = 0;
    std::uint64_t playWanted_ = 0; // 0: none
    pa_usec_t wantedLasts_ = 0;
    std::uint32_t sounding_ = PA_INVALID_INDEX;
    // When the burst sounding ends by itself. The server may give its number
    // to a new playback soon after, so a burst that has ended is not ended
    // again.
    pa_usec_t soundingUntil_ = 0;
    pa_usec_t lastEnded_ = 0;
};
