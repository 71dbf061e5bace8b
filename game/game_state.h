#pragma once

#include <cstdint>

#include "scene/scene.h"

// The counters Form1 remembers between events. The rest of the game's state
// lives in control properties and is read back from them: RoundPhase in
// Timer3.Interval, the animation and clock rates in Timer1 and Timer2, and each
// flash's block mark in its FillStyle and BorderStyle.
struct GameState {
    std::int16_t HitCount = 0;
    std::int16_t AttackStep = 0;
    std::int16_t ClockCount = 0;
    std::int16_t StrikeFlag = 0; // 0 at the start of every animation tick
};

namespace RoundPhase {
constexpr std::int32_t BeforeFirstClock = 0;
constexpr std::int32_t Starting = 5000; // an animation tick now zeroes HitCount
constexpr std::int32_t Running = 1000;
constexpr std::int32_t Over = 1;
constexpr std::int32_t Perfect = 2; // a round ended with no hits
}

inline std::int32_t roundPhase(const Scene &scene) { return scene.Timer3.Interval(); }
inline void setRoundPhase(Scene &scene, std::int32_t phase) { scene.Timer3.setInterval(phase); }
