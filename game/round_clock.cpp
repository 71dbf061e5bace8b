#include "round_clock.h"

#include <array>
#include <string>

#include "scoring.h"

namespace {

// Counts 1 to 14 are shown as fixed three-character strings; from 15 on the
// number is converted, which drops the leading space, so the text moves one
// place left.
constexpr std::array<const char *, 15> FixedCaptions = {
    "",     "  1",  "  2",  "  3",  "  4",  "  5",  "  6",  "  7",
    "  8",  "  9",  " 10",  " 11",  " 12",  " 13",  " 14",
};

std::string clockCaption(int count)
{
    return count < 15 ? FixedCaptions[count] : std::to_string(count);
}

constexpr std::int32_t PraiseSpent = 2;

} // namespace

void advanceClock(Scene &s, GameState &state)
{
    ++state.ClockCount;
    const int count = state.ClockCount;
    if (count < 1 || count > 20)
        return;
    s.Lab1.Caption = clockCaption(count);
    if (count == 1) {
        setRoundPhase(s, RoundPhase::Starting);
    } else if (count == 2) {
        setRoundPhase(s, RoundPhase::Running);
        s.Timer2.setInterval(1000);
    } else if (count == 20) {
        s.Timer1.setInterval(0);
        s.Timer2.setInterval(0);
        state.ClockCount = 0;
        setRoundPhase(s, RoundPhase::Over);
        state.StrikeFlag = 0; // the judgement throws no blow
        TallyAndVerdict(s, state);
    }
}

void restartRound(Scene &s)
{
    if (roundPhase(s) == RoundPhase::Perfect) {
        s.Label2.Caption = Caption::Tough;
        s.Timer1.setInterval(500);
    } else {
        s.Timer1.setInterval(1000);
    }
    s.Timer2.setInterval(500);
    s.Timer5.setInterval(PraiseSpent);
}
