#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scene/scene.h"

// The boxer's four blows, each warned of by its own target.
enum class Blow { LeftPunch, RightPunch, LowKick, HighKick };

// One blow of the round as the player met it.
struct BlowResult {
    Blow blow = Blow::LeftPunch;
    std::int64_t at = 0; // game ms the blow fell
    bool blocked = false;
    // The blocking press's stamp less the moment the target's first frame
    // reached the screen, on the game's clock, so time the page was hidden
    // is left out. None for a blow that landed, and for one blocked before
    // its target was ever on the screen.
    std::optional<double> reactionMs;
    std::optional<double> onsetPageMs; // the page's clock, for the page's record
    std::optional<double> pressPageMs;
};

// How fast the player blocked each blow: the bookkeeping behind the page's
// readout, kept beside the game and not in it. It reads the scene the game
// leaves after each tick and input, and so needs nothing from the game but
// what the player sees: a target shows (its label), a press marks its flash
// as blocked, the blow falls (its flash shows, drawn as nothing if blocked).
// Times are the game's clock in fractional ms, which stands still while the
// page is hidden; nothing here reads a clock.
class ReactionLog {
public:
    // After every tick and every input, with the scene as it left it: new
    // targets wait for their first frame, fallen blows are recorded, and a
    // round that ended or started again is seen. `at` is the game ms of the
    // tick or input.
    void observe(const Scene &s, std::int64_t at);
    // After a left press at gameMs (pageMs on the page's clock) was handled:
    // a flash it marked as blocked is that target's blocking press. Only the
    // first press that blocks a target counts; a second finds it marked.
    void pressed(const Scene &before, const Scene &after, double gameMs, double pageMs);
    // The page drew its frame number `frame`: targets that appeared since
    // the last frame show in it. True if one did: only such a frame's way
    // to the screen is worth watching.
    bool drawn(int frame);
    // Every frame up to number `frame` reached the screen at gameMs (pageMs).
    void shown(int frame, double gameMs, double pageMs);

    // The current round's blows so far, in order, or the last round's once
    // it is over.
    const std::vector<BlowResult> &round() const { return round_; }
    bool roundOver() const { return roundOver_; }
    // The round's median and fastest reaction, and the fastest since the
    // page was opened; none until there is one.
    std::optional<double> median() const;
    std::optional<double> best() const;
    std::optional<double> bestEver() const { return bestEver_; }
    // The round's latest block, known at its press, before its blow falls;
    // none until the round has one timed.
    std::optional<double> lastBlock() const { return lastBlock_; }
    // Counts every change to what the readout shows.
    int version() const { return version_; }

private:
    // A target from its first appearance until its blow falls or it goes.
    struct Target {
        bool visible = false;
        std::optional<int> frame; // the first frame drawn with it
        std::optional<double> onsetGameMs, onsetPageMs;
        std::optional<double> pressGameMs, pressPageMs; // the press that blocked it
    };
    static constexpr int kBlows = 4;

    void startRound();
    void fell(Blow blow, const Scene &s, std::int64_t at);

    std::array<Target, kBlows> targets_;
    std::array<bool, kBlows> flashVisible_{};
    bool running_ = true; // the animation runs: the round is on
    bool roundOver_ = false;
    std::vector<BlowResult> round_;
    std::optional<double> bestEver_;
    std::optional<double> lastBlock_;
    int version_ = 0;
};
