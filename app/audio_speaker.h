#pragma once

#include <memory>

#include "game/speaker.h"

// The real speaker: beeps synthesized in memory and played through Qt
// Multimedia to the system's sound server. Without one the game plays on
// silently. Needs the application object and runs on its thread: the sound
// output is fed from that thread's event loop, so a burst never blocks it.
class AudioSpeaker : public Speaker {
public:
    AudioSpeaker();
    ~AudioSpeaker() override;
    void beep(int times) override;

    // Whether a sound output is in use.
    bool isOpen() const;
    // How much of the current burst has not yet been handed to the output.
    int queuedMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
