#pragma once

#include "game_state.h"
#include "speaker.h"

// The boxer's fixed 25-tick cycle of punches and kicks. Each target shows a
// tick before its blow; the blow's strike check tests the flash's block mark.

void LegsHome(Scene &s);
void KickRaise(Scene &s);
void KickStrike(Scene &s);
void ArmAllFlashes(Scene &s);
void RightPunchOut(Scene &s);
void RightPunchBack(Scene &s);

// The first half of an animation tick: clears StrikeFlag, advances AttackStep
// and performs that step. The tally is the caller's second half.
void advanceAttack(Scene &s, GameState &state, Speaker &speaker);
