#pragma once

#include <memory>

#include "game/speaker.h"

// The real speaker: beeps synthesized in memory and played through Qt
// Multimedia to the system's sound server. Without one the game plays on
// silently. Needs the application object and runs on its thread: the sound
// output is opened and fed from that thread's event loop, so neither the
// window's first frame nor a burst waits for the sound server.
//
// While the speaker lives, Qt Multimedia's own PulseAudio messages are kept
// off stderr: the speaker says in one line of its own that the game is silent.
class AudioSpeaker : public Speaker {
public:
    enum class Output {
        Opening, // until shortly after start-up; a burst meanwhile waits for it
        Playing, // the sound server holds a burst
        Idle,    // nothing to play: the output is paused and wakes nothing
        Silent,  // no sound server, or it went away
    };

    AudioSpeaker();
    ~AudioSpeaker() override;
    void beep(int times) override;

    Output output() const;
    // How much of the current burst has not yet been handed to the output.
    int queuedMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
