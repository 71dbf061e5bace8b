#pragma once

#include "game_state.h"

namespace Caption {
inline constexpr const char *Tough = "КРУТОЙ ОН";
}

// The second half of every animation tick: turns StrikeFlag into HitCount and
// rewrites the hit counter, the opponent's mood and the verdict. Run in
// RoundPhase Over it is also the round's closing judgement.
void TallyAndVerdict(Scene &s, GameState &state);
