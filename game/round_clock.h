#pragma once

#include "game_state.h"

// A round lasts 20 clock ticks. The clock tick (or a click on the clock)
// advances ClockCount and moves RoundPhase; at 20 it stops the animation and
// the clock and passes the round's closing judgement.
void advanceClock(Scene &s, GameState &state);

// A double-click starts the animation and the clock again. A round that
// closed with no hits earns a hard one, with two animation ticks a second.
void restartRound(Scene &s);
