#pragma once

#include <vector>

#include "game/speaker.h"

// Keeps every burst the game sounds, in order: one entry per beep(times) call.
class RecordingSpeaker : public Speaker {
public:
    void beep(int times) override { bursts.push_back(times); }

    std::vector<int> bursts;
};
