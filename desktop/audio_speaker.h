#pragma once

#include <memory>

#include "game/speaker.h"

// The real speaker: beeps played through the desktop's sound server
// (PulseAudio, or PipeWire's pulse service) on a thread of the sound
// library's own, so neither start-up nor a tick waits for the server. Without
// a server, or once it goes away, the game plays on silently; the speaker
// says so in one line on stderr and the library says nothing.
class AudioSpeaker : public Speaker {
public:
    enum class Output {
        Connecting, // until the server has taken the stream; a burst meanwhile waits for it
        Ready,      // the server plays what it is handed
        Silent,     // no sound server, or it went away
    };

    AudioSpeaker();
    ~AudioSpeaker() override;
    AudioSpeaker(const AudioSpeaker &) = delete;
    AudioSpeaker &operator=(const AudioSpeaker &) = delete;

    // Returns at once; the burst replaces whatever the last one has left.
    void beep(int times) override;

    Output output() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
