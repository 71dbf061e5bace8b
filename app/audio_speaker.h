#pragma once

#include <memory>

#include "game/speaker.h"

// The real speaker: beeps synthesized in memory and played through Qt
// Multimedia to the system's sound server. Without one the game plays on
// silently.
class AudioSpeaker : public Speaker {
public:
    AudioSpeaker();
    ~AudioSpeaker() override;
    void beep(int times) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
