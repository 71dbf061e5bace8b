#include "blocking.h"

void markBlocked(Shape &flash, std::int16_t button)
{
    if (button != MouseButton::Left)
        return;
    flash.FillStyle = Fill::Transparent;
    flash.BorderStyle = Border::Transparent;
}

// Only BorderStyle is the mark: a blocked flash, once shown, draws nothing.
void StrikeCheck(Shape &flash, int beeps, GameState &state, Speaker &speaker)
{
    if (flash.BorderStyle == Border::Transparent)
        return;
    state.StrikeFlag = 1;
    speaker.beep(beeps);
}
