#include "scoring.h"

#include <array>
#include <limits>
#include <string>

namespace {

constexpr const char *Kind = "ДОБРЫЙ ОН";
constexpr const char *GoToHospital = "ИДИ в болницу";
constexpr const char *YouAreGood = "ТЫ ХОРОШ";

// The closing judgement for 1 to 11 hits, indexed by the count.
constexpr std::array<const char *, 12> Judgement = {
    "",           "ТЫ ХОРОШо",  "ТЫ НЕПЛОХО", "ТЫ Слабак", "ТЫ Размазня",  "ТЫ Лепёшка",
    "ТЫ Катлета", "ТЫ ЛОХ",     "ТЫ Неумееш", "Убегай",    "Ты еще здесь", GoToHospital,
};

// Timer5.Interval: 1 once a round has closed with no hits, 2 from the next
// double-click on.
constexpr std::int32_t PraiseEarned = 1;

} // namespace

void TallyAndVerdict(Scene &s, GameState &state)
{
    if (roundPhase(s) == RoundPhase::Starting)
        state.HitCount = 0;
    // The count stops at the top of its 16-bit range rather than turning negative.
    if (state.HitCount < std::numeric_limits<std::int16_t>::max())
        state.HitCount = std::int16_t(state.HitCount + state.StrikeFlag);
    s.Label1.Caption.clear();

    if (state.HitCount == 0 && roundPhase(s) == RoundPhase::Over) {
        s.Label2.Caption = Caption::Tough;
        setRoundPhase(s, RoundPhase::Perfect);
        s.Timer5.setInterval(PraiseEarned);
    }
    if (s.Timer1.Interval() == 1000)
        s.Label2.Caption = Kind;
    if (roundPhase(s) == RoundPhase::Perfect)
        s.Label2.Caption = Caption::Tough;
    if (state.HitCount == 0 && s.Timer5.Interval() == PraiseEarned)
        s.Label1.Caption = YouAreGood;
    if (state.HitCount >= 1 && state.HitCount <= 11 && roundPhase(s) == RoundPhase::Over)
        s.Label1.Caption = Judgement[state.HitCount];
    if (state.HitCount >= 12 && state.HitCount <= 22)
        s.Label1.Caption = GoToHospital;

    s.Lab2.Caption = std::to_string(state.HitCount);
}
