#include "blocking.h"

bool targetShown(const Scene &s) { return s.Lab3.Visible || s.Lab5.Visible || s.Lab6.Visible || s.Lab7.Visible; }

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
