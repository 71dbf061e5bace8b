/*
 * Connects to the sound server on libpulse's own thread and tracks the outcome in one atomic
 * state. start() launches the loop and leaves connect() to it as a deferred event; connect() makes
 * the context, whose state callback asks for the server's details once it is ready and hands them
 * to serverKnown_. After a successful start(), a refused connection and a lost one both end in
 * fail(), while leave() goes silent without a message.
 */
#include "pulse_connection.h"

#include <cstdio>
#include <utility>

namespace {

constexpr char kNoSound[] = "parry: no sound output; the game plays on silently\n";
constexpr char kSoundLost[] = "parry: the sound output stopped; the game plays on silently\n";

PulseProplist gameProperties()
{
    PulseProplist properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Parry");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, "parry");
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "game");
    return properties;
}

} // namespace

PulseConnection::PulseConnection(std::function<void(const pa_server_info *)> serverKnown,
                                 std::function<void()> woken)
    : serverKnown_(std::move(serverKnown)), woken_(std::move(woken)), properties_(gameProperties())
{
}

bool PulseConnection::start()
{
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_)
        return false;
    pa_threaded_mainloop_set_name(loop_.get(), "parry-sound");
    api_ = pa_threaded_mainloop_get_api(loop_.get());
    if (pa_threaded_mainloop_start(loop_.get()) < 0) {
        // started() tests this pointer, so it must be null again when no thread runs.
        api_ = nullptr;
        return false;
    }
    // Connecting runs on the loop's thread: reading the library's settings
    // and reaching the server stay off the game's start-up.
    lock();
    connectEvent_ = api_->defer_new(
        api_,
        [](pa_mainloop_api *, pa_defer_event *, void *self) { static_cast<PulseConnection *>(self)->connect(); },
        this);
    wakeEvent_ = api_->defer_new(
        api_, [](pa_mainloop_api *, pa_defer_event *, void *self) { static_cast<PulseConnection *>(self)->woken_(); },
        this);
    // A new defer event starts out enabled; turning this one off before the lock is released keeps
    // woken_ from running without a wake().
    calm();
    unlock();
    return true;
}

void PulseConnection::connect()
{
    // A defer event fires on every turn of the loop while enabled, so without this the loop would
    // connect again and again.
    api_->defer_enable(connectEvent_, 0);
    context_.reset(pa_context_new_with_proplist(api_, "Parry", properties_.get()));
    if (!context_) {
        fail();
        return;
    }
    pa_context_set_state_callback(
        context_.get(),
        [](pa_context *c, void *userdata) {
            auto *self = static_cast<PulseConnection *>(userdata);
            switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                forget(pa_context_get_server_info(
                    c,
                    [](pa_context *, const pa_server_info *info, void *s) {
                        static_cast<PulseConnection *>(s)->serverKnown_(info);
                    },
                    self));
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->fail();
                break;
            default:
                break;
            }
        },
        this);
    // A game must not start a sound server of its own.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail();
}

void PulseConnection::fail()
{
    // The exchange lets only the first failure print, even if the state callback and a failed
    // connect call both report it: Connecting gives kNoSound, Ready gives kSoundLost, Silent
    // nothing.
    const Output was = output_.exchange(Output::Silent);
    if (was == Output::Silent)
        return;
    std::fputs(was == Output::Ready ? kSoundLost : kNoSound, stderr);
}

void PulseConnection::leave()
{
    output_ = Output::Silent;
    if (context_) {
        // Disconnecting terminates the context, which would otherwise call back into this object.
        pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        pa_context_disconnect(context_.get());
    }
}
