#include "audio_speaker.h"

#include <string_view>

#include "desktop/burst_player.h"
#include "desktop/corked_stream_player.h"
#include "desktop/pulse_connection.h"
#include "desktop/sample_cache_player.h"

// The speaker drives libpulse's asynchronous API from its threaded main loop
// (PulseConnection), and plays each burst in the way that sounds soonest on
// the server it finds, for the least work of the game's: from the sample
// cache on PulseAudio (SampleCachePlayer), through a corked stream of its own
// on PipeWire (CorkedStreamPlayer).

// Everything but the connection's output is touched only with the loop's
// lock held: on the loop's thread in its callbacks, or on the game's thread
// in beep() and close().
struct AudioSpeaker::Impl {
    PulseConnection connection{[this](const pa_server_info *info) { chooseWay(info); }, [this] { play(); }};
    WaitingBurst burst;
    std::unique_ptr<BurstPlayer> player; // once the server has said what it is

    void chooseWay(const pa_server_info *info);
    void play();
    void close();
};

// PipeWire names itself in the pulse service's server name.
void AudioSpeaker::Impl::chooseWay(const pa_server_info *info)
{
    if (!info) {
        connection.fail();
        return;
    }
    const auto replay = [this] { play(); };
    if (std::string_view(info->server_name ? info->server_name : "").find("PipeWire") != std::string_view::npos)
        player = std::make_unique<CorkedStreamPlayer>(connection, burst, replay);
    else
        player = std::make_unique<SampleCachePlayer>(connection, burst, replay);
    player->open();
}

// Asks the server to play the waiting burst, once it can, in place of
// whatever still sounds.
void AudioSpeaker::Impl::play()
{
    connection.calm();
    if (connection.output() != Output::Ready || !burst.waiting)
        return;
    player->play();
}

void AudioSpeaker::Impl::close()
{
    if (!connection.started())
        return;
    connection.lock();
    if (player)
        player->close();
    connection.leave();
    connection.unlock();
    connection.stop();
    player.reset(); // its streams go before the context they belong to
}

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>())
{
    if (!impl_->connection.start())
        impl_->connection.fail();
}

AudioSpeaker::~AudioSpeaker()
{
    impl_->close();
}

void AudioSpeaker::beep(int times)
{
    if (impl_->connection.output() == Output::Silent)
        return;
    // The loop's thread hands the burst on; here it is only noted, under a
    // lock the loop holds just while it handles an event.
    impl_->connection.lock();
    impl_->burst = {true, times};
    impl_->connection.wake();
    impl_->connection.unlock();
}

AudioSpeaker::Output AudioSpeaker::output() const
{
    return impl_->connection.output();
}
