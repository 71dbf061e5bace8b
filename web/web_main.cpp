// The wasm's side of the page: the calls the page's script (script/main.js)
// makes into the game (PageGame), and the game's calls out to it.

#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/beep_tone.h"
#include "game/blocking.h"
#include "page_game.h"
#include "release.h"

// The page's script does the browser's part: it hands the module its page
// object, and each call here is one call of it. A frame's captions are read
// from the wasm's memory while it is painted.
EM_JS(void, jsDraw, (const double *ops, int count, bool watch), {
    Module.page.draw(HEAPF64.subarray(ops >> 3, (ops >> 3) + count), HEAPU8, watch);
});
EM_JS(void, jsArm, (double dueMs), { Module.page.arm(dueMs); });
EM_JS(void, jsBurst, (int beeps, double gameMs), { Module.page.burst(beeps, gameMs); });
EM_JS(void, jsBoot, (const char *release, int length), {
    Module.page.boot(new TextDecoder().decode(HEAPU8.subarray(release, release + length)));
});
EM_JS(void, jsReactions, (const double *figures, int count), {
    Module.page.reactions(HEAPF64.subarray(figures >> 3, (figures >> 3) + count));
});

namespace {

// The page's script does what the game asks of the page.
class ScriptPage final : public PageHost {
public:
    void draw(const std::vector<double> &ops, bool watch) override { jsDraw(ops.data(), int(ops.size()), watch); }
    void arm(double dueMs) override { jsArm(dueMs); }
    void burst(int beeps, std::int64_t blowAt) override { jsBurst(beeps, double(blowAt)); }
    // The readout's figures, NaN for none: the round over (1 or 0), its
    // median and best, the best since the page opened, its latest block,
    // then each blow as its kind, game ms, whether blocked, reaction, and
    // the page's clock at its target's onset and at the press.
    void reactions(const ReactionLog &log) override
    {
        const auto ms = [](std::optional<double> v) { return v.value_or(std::nan("")); };
        figures_ = {double(log.roundOver()), ms(log.median()), ms(log.best()), ms(log.bestEver()), ms(log.lastBlock())};
        for (const BlowResult &r : log.round())
            figures_.insert(figures_.end(), {double(r.blow), double(r.at), double(r.blocked), ms(r.reactionMs),
                                             ms(r.onsetPageMs), ms(r.pressPageMs)});
        jsReactions(figures_.data(), int(figures_.size()));
    }

private:
    std::vector<double> figures_;
};

ScriptPage script;
std::optional<PageGame> page;
std::vector<std::int16_t> burstSamples;

// The browser's button numbers (0 main, 1 middle, 2 secondary) as the game's;
// a touch or a pen's contact arrives as the main button.
std::int16_t gameButton(int browserButton)
{
    switch (browserButton) {
    case 0: return MouseButton::Left;
    case 1: return MouseButton::Middle;
    case 2: return MouseButton::Right;
    default: return 0;
    }
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void parry_start(double originMs, double devicePixelRatio, double scale)
{
    page.emplace(originMs, PageFit{devicePixelRatio, scale}, script);
}

EMSCRIPTEN_KEEPALIVE void parry_set_fit(double devicePixelRatio, double scale)
{
    if (page)
        page->setFit({devicePixelRatio, scale});
}

EMSCRIPTEN_KEEPALIVE void parry_redraw()
{
    if (page)
        page->redraw();
}

EMSCRIPTEN_KEEPALIVE void parry_wake(double nowMs)
{
    if (page)
        page->wake(nowMs);
}

EMSCRIPTEN_KEEPALIVE void parry_hide(double nowMs)
{
    if (page)
        page->hide(nowMs);
}

EMSCRIPTEN_KEEPALIVE void parry_show(double nowMs)
{
    if (page)
        page->show(nowMs);
}

EMSCRIPTEN_KEEPALIVE void parry_shown(int frame, double nowMs)
{
    if (page)
        page->frameShown(frame, nowMs);
}

EMSCRIPTEN_KEEPALIVE void parry_input(int kind, double x, double y, int button, double stampMs)
{
    const std::int16_t code = gameButton(button);
    if (page && (code || PageInput(kind) == PageInput::DoubleClick))
        page->input(PageInput(kind), x, y, code, stampMs);
}

// A burst of `beeps` beeps as mono 16-bit samples at the audio's rate; the
// length is parry_burst_length()'s.
EMSCRIPTEN_KEEPALIVE const std::int16_t *parry_burst(int beeps, int sampleRate)
{
    burstSamples = BeepTone{}.burst(beeps, sampleRate);
    return burstSamples.data();
}

EMSCRIPTEN_KEEPALIVE int parry_burst_length() { return int(burstSamples.size()); }

}

int main()
{
    jsBoot(release().data(), int(release().size()));
    return 0;
}
