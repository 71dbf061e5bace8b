#include "reaction_log.h"

#include <algorithm>

namespace {

constexpr Blow kBlowsInOrder[] = {Blow::LeftPunch, Blow::RightPunch, Blow::LowKick, Blow::HighKick};

const Label &targetOf(const Scene &s, Blow b)
{
    switch (b) {
    case Blow::LeftPunch: return s.Lab6;
    case Blow::RightPunch: return s.Lab5;
    case Blow::LowKick: return s.Lab3;
    case Blow::HighKick: break;
    }
    return s.Lab7;
}

// The flash a blow shows as it falls, which its target's press marks.
const Shape &flashOf(const Scene &s, Blow b)
{
    switch (b) {
    case Blow::LeftPunch: return s.Shape13;
    case Blow::RightPunch: return s.Shape14;
    case Blow::LowKick: return s.Shape15;
    case Blow::HighKick: break;
    }
    return s.Shape16;
}

bool marked(const Shape &flash) { return flash.BorderStyle == Border::Transparent; }

} // namespace

void ReactionLog::observe(const Scene &s, std::int64_t at)
{
    const bool running = s.Timer1.Interval() != 0;
    if (running && !running_)
        startRound();
    for (const Blow b : kBlowsInOrder) {
        Target &t = targets_[int(b)];
        const bool visible = targetOf(s, b).Visible;
        // A target shown again is a new one: its blow's next chance.
        if (visible && !t.visible)
            t = Target{};
        t.visible = visible;
        const bool flash = flashOf(s, b).Visible;
        if (flash && !flashVisible_[int(b)])
            fell(b, s, at);
        flashVisible_[int(b)] = flash;
    }
    if (!running && running_) {
        roundOver_ = true;
        ++version_;
    }
    running_ = running;
}

void ReactionLog::pressed(const Scene &before, const Scene &after, double gameMs, double pageMs)
{
    for (const Blow b : kBlowsInOrder) {
        Target &t = targets_[int(b)];
        if (!marked(flashOf(before, b)) && marked(flashOf(after, b))) {
            t.pressGameMs = gameMs;
            t.pressPageMs = pageMs;
            // Shown as it happens; a press before the target reached the
            // screen was a guess, and times nothing.
            if (t.onsetGameMs && gameMs >= *t.onsetGameMs) {
                lastBlock_ = gameMs - *t.onsetGameMs;
                ++version_;
            }
        }
    }
}

bool ReactionLog::drawn(int frame)
{
    bool first = false;
    for (Target &t : targets_)
        if (t.visible && !t.frame) {
            t.frame = frame;
            first = true;
        }
    return first;
}

void ReactionLog::shown(int frame, double gameMs, double pageMs)
{
    for (Target &t : targets_)
        if (t.frame && *t.frame <= frame && !t.onsetGameMs) {
            t.onsetGameMs = gameMs;
            t.onsetPageMs = pageMs;
        }
}

// The blow's flash shows as it falls, drawn as nothing when its mark says
// it was blocked. A blocked blow whose target never reached the screen (one
// wake ran both its ticks) has no time.
void ReactionLog::fell(Blow blow, const Scene &s, std::int64_t at)
{
    Target &t = targets_[int(blow)];
    BlowResult r;
    r.blow = blow;
    r.at = at;
    r.blocked = marked(flashOf(s, blow));
    if (r.blocked) {
        r.onsetPageMs = t.onsetPageMs;
        r.pressPageMs = t.pressPageMs;
        if (t.onsetGameMs && t.pressGameMs)
            r.reactionMs = *t.pressGameMs - *t.onsetGameMs;
        if (r.reactionMs && *r.reactionMs >= 0)
            bestEver_ = std::min(bestEver_.value_or(*r.reactionMs), *r.reactionMs);
    }
    // The press that blocked is spent; a press after the blow (a target that
    // stays up past it) blocks nothing.
    t.pressGameMs.reset();
    t.pressPageMs.reset();
    round_.push_back(r);
    ++version_;
}

void ReactionLog::startRound()
{
    round_.clear();
    roundOver_ = false;
    lastBlock_.reset();
    ++version_;
}

namespace {

// A reaction counts towards the figures only if the press came after the
// target showed: one before it was a guess on the beat.
std::vector<double> reactions(const std::vector<BlowResult> &round)
{
    std::vector<double> ms;
    for (const BlowResult &r : round)
        if (r.reactionMs && *r.reactionMs >= 0)
            ms.push_back(*r.reactionMs);
    return ms;
}

} // namespace

std::optional<double> ReactionLog::median() const
{
    std::vector<double> ms = reactions(round_);
    if (ms.empty())
        return std::nullopt;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

std::optional<double> ReactionLog::best() const
{
    const std::vector<double> ms = reactions(round_);
    if (ms.empty())
        return std::nullopt;
    return *std::min_element(ms.begin(), ms.end());
}
