#pragma once

#include <atomic>
#include <functional>

#include "desktop/audio_speaker.h"
#include "desktop/pulse_handles.h"

// The speaker's connection to the sound server: libpulse's threaded main
// loop, the context on it, and how far the connection has come. Connecting
// runs on the loop's thread, so the game's start-up never waits for the
// server. Once started, everything but output(), lock() and stop() is used
// with the loop's lock held: on the loop's thread in its callbacks, or on the
// game's thread between lock() and unlock().
//
// When the server goes away the connection stays silent for the rest of the
// game: it does not watch for a new server, which would mean a retry loop or
// a watch on the runtime directory for a case a player mends by restarting.
class PulseConnection {
public:
    using Output = AudioSpeaker::Output;

    // Both are called on the loop's thread. `serverKnown` once the server has
    // said what it is (null: it would not say); `woken` after wake().
    PulseConnection(std::function<void(const pa_server_info *)> serverKnown, std::function<void()> woken);
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Starts the loop's thread, which connects; false if it could not.
    bool start();
    bool started() const { return api_ != nullptr; }

    void lock() { pa_threaded_mainloop_lock(loop_.get()); }
    void unlock() { pa_threaded_mainloop_unlock(loop_.get()); }
    // Asks for `woken` on the loop's thread, once, however often asked
    // before it runs; calm() takes back an ask not yet answered.
    void wake() { api_->defer_enable(wakeEvent_, 1); }
    void calm() { api_->defer_enable(wakeEvent_, 0); }

    pa_context *context() const { return context_.get(); }
    // The game's name, icon and role, for the context and every stream.
    pa_proplist *properties() const { return properties_.get(); }

    Output output() const { return output_; }
    void ready() { output_ = Output::Ready; }
    // Says once that the game is silent: that there is no sound output, or
    // that the one it had stopped.
    void fail();

    // Leaves the server without a word; every stream's callbacks must be let
    // go first. Then, with the lock let go, stop() ends the loop's thread.
    void leave();
    void stop() { pa_threaded_mainloop_stop(loop_.get()); }

private:
    void connect();

    std::function<void(const pa_server_info *)> serverKnown_;
    std::function<void()> woken_;
    std::atomic<Output> output_{Output::Connecting};
    PulseLoop loop_;
    pa_mainloop_api *api_ = nullptr;
    // Events belong to the loop, which frees them with itself.
    pa_defer_event *connectEvent_ = nullptr;
    pa_defer_event *wakeEvent_ = nullptr;
    PulseContext context_;
    PulseProplist properties_;
};
