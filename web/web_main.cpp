// The page's side of the game: owns Form1 and the game's clock, and turns
// the browser's events, handed over by glue.js, into Form1's plain input.
// Times arrive on the page's performance clock (performance.now(), which
// event.timeStamp shares) in milliseconds; the game's time 0 is the load.

#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/beep_tone.h"
#include "game/blocking.h"
#include "game/form1.h"
#include "scene/scene_drawing.h"
#include "web_canvas.h"

// The page's glue (glue.js) does the browser's part.
EM_JS(void, jsDraw, (const double *ops, int count), { parryDraw(ops, count); });
EM_JS(void, jsArm, (double delayMs), { parryArm(delayMs); });
EM_JS(void, jsBurst, (int beeps, double gameMs), { parryBurst(beeps, gameMs); });
EM_JS(void, jsBoot, (), { parryBoot(); });

namespace {

// Hands each burst to the page with the game time of the blow that sounded
// it; the page starts it on its audio clock at once, replacing the last.
class PageSpeaker final : public Speaker {
public:
    std::int64_t blowAt = 0;
    void beep(int times) override { jsBurst(times, double(blowAt)); }
};

enum class Input { Down = 0, Up = 1, DoubleClick = 2 };

class Page {
public:
    explicit Page(double originMs) : origin_(originMs)
    {
        form_.load(); // the tick at load, before the first frame
    }

    void setRatio(double ratio)
    {
        ratio_ = ratio;
        draw();
    }

    // The clock's wake-up: runs the ticks due by now, shows them and arms the
    // next. A wake a hair early (the page's timers and its clock differ in
    // their rounding) only arms again.
    void wake(double nowMs)
    {
        runTicksUntil(gameTime(nowMs));
        draw();
        arm(nowMs);
    }

    // A press, release or double-click at (x, y) CSS pixels of the canvas,
    // made at stampMs; ticks due before it run first.
    void input(Input kind, double x, double y, std::int16_t button, double stampMs, double nowMs)
    {
        const std::int64_t at = gameTime(stampMs);
        runTicksUntil(at);
        const double devicePixelsPerTwip = kStandardPixelsPerTwip * ratio_;
        form_.setDevicePixelsPerTwip(devicePixelsPerTwip);
        const Point p = twipsAtPixelCentre(devicePixelAt(x, ratio_), devicePixelAt(y, ratio_), devicePixelsPerTwip);
        switch (kind) {
        case Input::Down: form_.mouseDown(p, button, at); break;
        case Input::Up: form_.mouseUp(p, button, at); break;
        case Input::DoubleClick: form_.doubleClick(p, at); break;
        }
        draw();
        arm(nowMs);
    }

private:
    // Floored: a moment just before a tick's due time is before the tick.
    std::int64_t gameTime(double pageMs) const { return std::int64_t(std::floor(pageMs - origin_)); }

    // Each tick runs on its own, so a burst knows the time of its blow.
    void runTicksUntil(std::int64_t now)
    {
        for (auto due = form_.nextDue(); due && *due <= now; due = form_.nextDue()) {
            speaker_.blowAt = *due;
            form_.advanceTo(*due);
        }
    }

    // From the due time, never from the last wake, so lateness never adds up.
    void arm(double nowMs)
    {
        const auto due = form_.nextDue();
        jsArm(due ? std::max(0.0, origin_ + double(*due) - nowMs) : -1);
    }

    void draw()
    {
        canvas_.clear();
        drawScene(form_.controls, FrameScale{kStandardPixelsPerTwip, ratio_}, canvas_);
        jsDraw(canvas_.ops().data(), int(canvas_.ops().size()));
    }

    double origin_;
    double ratio_ = 1;
    PageSpeaker speaker_;
    Form1 form_{speaker_};
    WebCanvas canvas_;
};

std::optional<Page> page;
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

EMSCRIPTEN_KEEPALIVE void parry_start(double originMs, double ratio)
{
    page.emplace(originMs);
    page->setRatio(ratio);
    page->wake(originMs);
}

EMSCRIPTEN_KEEPALIVE void parry_set_ratio(double ratio)
{
    if (page)
        page->setRatio(ratio);
}

EMSCRIPTEN_KEEPALIVE void parry_wake(double nowMs)
{
    if (page)
        page->wake(nowMs);
}

EMSCRIPTEN_KEEPALIVE void parry_input(int kind, double x, double y, int button, double stampMs, double nowMs)
{
    const std::int16_t code = gameButton(button);
    if (page && (code || Input(kind) == Input::DoubleClick))
        page->input(Input(kind), x, y, code, stampMs, nowMs);
}

// A burst of `beeps` beeps as mono 16-bit samples at the audio's rate; the
// length is burstLength()'s.
EMSCRIPTEN_KEEPALIVE const std::int16_t *parry_burst(int beeps, int sampleRate)
{
    burstSamples = BeepTone{}.burst(beeps, sampleRate);
    return burstSamples.data();
}

EMSCRIPTEN_KEEPALIVE int parry_burst_length() { return int(burstSamples.size()); }

}

int main()
{
    jsBoot();
    return 0;
}
