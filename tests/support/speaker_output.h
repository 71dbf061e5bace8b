#pragma once

#include <QTest>

#include "desktop/audio_speaker.h"

// Waits, generously, until the speaker's output is `output`.
inline bool becomes(const AudioSpeaker &speaker, AudioSpeaker::Output output)
{
    return QTest::qWaitFor([&] { return speaker.output() == output; }, 20000);
}
