#include "audio_speaker.h"

struct AudioSpeaker::Impl { };

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>()) { }
AudioSpeaker::~AudioSpeaker() = default;
void AudioSpeaker::beep(int) { }
