#pragma once

#include <cstdint>

#include "game_state.h"
#include "speaker.h"

namespace MouseButton {
constexpr std::int16_t Left = 1;
constexpr std::int16_t Right = 2;
constexpr std::int16_t Middle = 4;
}

// Whether a target shows, so that the next blow can still be parried.
bool targetShown(const Scene &s);

// A block marks the flash of the blow it parries; the strike check reads
// the mark when the blow falls.
void markBlocked(Shape &flash, std::int16_t button);
void StrikeCheck(Shape &flash, int beeps, GameState &state, Speaker &speaker);
