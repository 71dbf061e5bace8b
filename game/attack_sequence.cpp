#include "attack_sequence.h"

#include "blocking.h"

void LegsHome(Scene &s)
{
    s.Shape4.Left = 2880;
    s.Shape6.Left = 2880;
    s.Shape4.Top = 2400;
    s.Shape6.Top = 3000;
}

void KickRaise(Scene &s)
{
    s.Shape4.Top = 2000;
    s.Shape6.Top = 2600;
    s.Shape4.Left = 3000;
    s.Shape6.Left = 3000;
}

// The high-kick target goes before the check, so a high kick can be blocked
// only in the tick that showed its target.
void KickStrike(Scene &s)
{
    s.Lab7.Visible = false;
    s.Shape4.Top = 1180;
    s.Shape6.Top = 1180;
    s.Shape4.Left = 2940;
    s.Shape6.Left = 2940;
}

void ArmAllFlashes(Scene &s)
{
    for (Shape *flash : {&s.Shape15, &s.Shape14, &s.Shape13, &s.Shape16}) {
        flash->FillStyle = Fill::Solid;
        flash->BorderStyle = Border::Solid;
    }
}

void RightPunchOut(Scene &s)
{
    s.Shape12.Left = 2800;
    s.Lab5.Visible = true;
}

void RightPunchBack(Scene &s)
{
    s.Shape12.Left = 3000;
    s.Lab5.Visible = false;
    s.Shape14.Visible = false;
    s.Shape5.Width = 165;
    s.Shape5.Height = 135;
    s.Shape15.Visible = false;
}

namespace {

void swellLeftFoot(Scene &s)
{
    s.Shape5.Width = 265;
    s.Shape5.Height = 235;
}

void shrinkLeftFoot(Scene &s)
{
    s.Shape5.Width = 165;
    s.Shape5.Height = 135;
}

// Each step's property changes in the order the cycle lays them down; some
// repeat what is already so, and that is harmless.
void performStep(Scene &s, GameState &state, Speaker &speaker)
{
    switch (state.AttackStep) {
    case 1:
        break;
    case 2: // left glove forward, its target shown
        s.Shape11.Left = 2280;
        s.Lab6.Visible = true;
        ArmAllFlashes(s);
        break;
    case 3: // left punch lands
        StrikeCheck(s.Shape13, 30, state, speaker);
        s.Shape13.Visible = true;
        break;
    case 4: // left glove back; right glove forward
        s.Shape13.BorderStyle = Border::Solid;
        RightPunchOut(s);
        s.Shape13.Visible = false;
        s.Shape11.Left = 2160;
        s.Lab6.Visible = false;
        break;
    case 5: // right punch lands
        StrikeCheck(s.Shape14, 30, state, speaker);
        s.Shape14.Visible = true;
        break;
    case 6: // right glove back; left foot swells, low-kick target shown
        s.Shape14.BorderStyle = Border::Solid;
        s.Shape14.FillStyle = Fill::Solid;
        s.Shape12.Left = 3000;
        s.Lab5.Visible = false;
        s.Lab3.Visible = true;
        s.Shape14.Visible = false;
        swellLeftFoot(s);
        break;
    case 7: // low kick lands
        StrikeCheck(s.Shape15, 3, state, speaker);
        s.Lab3.Visible = true;
        s.Shape15.Visible = true;
        break;
    case 8: // right leg rises, high-kick target shown; left foot back to size
        s.Shape15.BorderStyle = Border::Solid;
        KickRaise(s);
        s.Lab3.Visible = false;
        s.Lab7.Visible = true;
        shrinkLeftFoot(s);
        s.Shape15.Visible = false;
        break;
    case 9: // high kick lands at head height
        KickStrike(s);
        StrikeCheck(s.Shape16, 3, state, speaker);
        s.Shape16.Visible = true;
        break;
    case 10: // leg back down
        s.Shape13.Visible = false;
        LegsHome(s);
        s.Shape16.Visible = false;
        s.Shape16.FillStyle = Fill::Solid;
        s.Shape16.BorderStyle = Border::Solid;
        break;
    case 11: // right glove forward
        RightPunchOut(s);
        break;
    case 12: // right punch lands
        StrikeCheck(s.Shape14, 30, state, speaker);
        s.Shape14.Visible = true;
        break;
    case 13: // everything back to rest
        s.Shape13.Visible = false;
        s.Shape11.Left = 2160;
        RightPunchBack(s);
        LegsHome(s);
        s.Shape16.Visible = false;
        break;
    case 14: // left foot swells, low-kick target shown
        ArmAllFlashes(s);
        swellLeftFoot(s);
        s.Lab3.Visible = true;
        break;
    case 15: // low kick lands
        StrikeCheck(s.Shape15, 30, state, speaker);
        s.Shape15.Visible = true;
        break;
    case 16: // left foot back; right glove forward
        s.Lab3.Visible = false;
        s.Shape15.Visible = false;
        s.Shape15.BorderStyle = Border::Solid;
        shrinkLeftFoot(s);
        RightPunchOut(s);
        break;
    case 17: // right punch lands
        StrikeCheck(s.Shape14, 30, state, speaker);
        s.Shape14.Visible = true;
        break;
    case 18: // right glove back; right leg rises, high-kick target shown
        s.Shape12.Left = 3000;
        s.Shape14.Visible = false;
        s.Lab5.Visible = false;
        KickRaise(s);
        s.Lab7.Visible = true;
        s.Shape14.BorderStyle = Border::Solid;
        s.Shape14.FillStyle = Fill::Solid;
        break;
    case 19: // high kick lands
        KickStrike(s);
        StrikeCheck(s.Shape16, 3, state, speaker);
        s.Shape16.Visible = true;
        break;
    case 20: // leg back; left glove forward
        s.Shape16.Visible = false;
        s.Lab3.Visible = false;
        LegsHome(s);
        s.Shape16.Visible = false;
        s.Shape11.Left = 2280;
        s.Lab6.Visible = true;
        ArmAllFlashes(s);
        break;
    case 21: // left punch lands; left glove back
        StrikeCheck(s.Shape13, 30, state, speaker);
        s.Shape13.Visible = true;
        s.Shape11.Left = 2160;
        s.Lab6.Visible = false;
        break;
    case 22: // right leg rises, high-kick target shown
        s.Shape13.Visible = false;
        s.Shape13.BorderStyle = Border::Solid;
        s.Lab7.Visible = true;
        KickRaise(s);
        break;
    case 23: // high kick lands
        KickStrike(s);
        StrikeCheck(s.Shape16, 3, state, speaker);
        s.Shape16.Visible = true;
        break;
    case 24: // leg back; right glove forward
        s.Shape13.Visible = false;
        s.Shape16.BorderStyle = Border::Solid;
        LegsHome(s);
        s.Shape16.Visible = false;
        s.Shape14.FillStyle = Fill::Solid;
        s.Shape14.BorderStyle = Border::Solid;
        RightPunchOut(s);
        break;
    case 25: // right punch lands
        StrikeCheck(s.Shape14, 30, state, speaker);
        s.Shape14.Visible = true;
        break;
    case 26: // everything back to rest; the cycle starts over
        s.Shape13.Visible = false;
        RightPunchBack(s);
        LegsHome(s);
        s.Shape16.Visible = false;
        s.Shape14.BorderStyle = Border::Solid;
        s.Shape14.FillStyle = Fill::Solid;
        state.AttackStep = 0;
        break;
    }
}

} // namespace

void advanceAttack(Scene &s, GameState &state, Speaker &speaker)
{
    state.StrikeFlag = 0;
    ++state.AttackStep;
    performStep(s, state, speaker);
    if (state.AttackStep == 0)
        ++state.AttackStep; // step 26 shares its tick with the empty step 1
}
