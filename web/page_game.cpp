#include "page_game.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game/blocking.h"
#include "scene/scene_drawing.h"

PageGame::PageGame(double originMs, PageFit fit, PageHost &host) : origin_(originMs), fit_(fit), host_(host)
{
    form_.load(); // the tick at load, before the first frame
    observe(0);
    draw(Frame::Whole);
    arm();
}

void PageGame::setFit(PageFit fit)
{
    fit_ = fit;
    draw(Frame::Whole);
}

void PageGame::redraw() { draw(Frame::Whole); }

void PageGame::wake(double nowMs)
{
    if (hidden_)
        return;
    runTicksUntil(gameTime(nowMs));
    draw();
    arm();
    reported();
}

void PageGame::hide(double nowMs)
{
    if (hidden_)
        return;
    runTicksUntil(gameTime(nowMs));
    hidden_ = true;
    hiddenAt_ = nowMs;
    host_.arm(-1);
    reported();
}

void PageGame::show(double nowMs)
{
    if (!hidden_)
        return;
    hidden_ = false;
    origin_ += nowMs - hiddenAt_;
    shownAt_ = nowMs;
    draw(Frame::Whole);
    arm();
    reported();
}

void PageGame::input(PageInput kind, double x, double y, std::int16_t button, double stampMs)
{
    if (hidden_)
        return;
    const std::int64_t at = gameTime(stampMs);
    runTicksUntil(at);
    // The device pixel pressed, judged at the scale the frame is drawn at.
    const double devicePixelsPerTwip = frameScale().devicePixelsPerTwip();
    form_.setDevicePixelsPerTwip(devicePixelsPerTwip);
    const Point p = twipsAtPixelCentre(devicePixelAt(x, fit_.devicePixelRatio), devicePixelAt(y, fit_.devicePixelRatio),
                                       devicePixelsPerTwip);
    // A press's blocks are read from the flashes it marks.
    const std::optional<Scene> before = kind == PageInput::Down ? std::optional(form_.controls) : std::nullopt;
    switch (kind) {
    case PageInput::Down: form_.mouseDown(p, button, at); break;
    case PageInput::Up: form_.mouseUp(p, button, at); break;
    case PageInput::DoubleClick: form_.doubleClick(p, at); break;
    }
    if (before) {
        const double pageMs = std::max(stampMs, shownAt_);
        reactions_.pressed(*before, form_.controls, pageMs - origin_, pageMs);
    }
    observe(at);
    draw(kind == PageInput::DoubleClick ? Frame::Whole : Frame::Changes);
    arm();
    reported();
}

void PageGame::frameShown(int frame, double nowMs)
{
    if (hidden_)
        return;
    reactions_.shown(frame, nowMs - origin_, nowMs);
}

void PageGame::beep(int times) { host_.burst(times, blowAt_); }

// Floored: a moment just before a tick's due time is before the tick. A
// press made before the last hold but handled after it counts at the moment
// the clock stopped, the last the game was seen at.
std::int64_t PageGame::gameTime(double pageMs) const
{
    return std::int64_t(std::floor(std::max(pageMs, shownAt_) - origin_));
}

// Each tick runs on its own, so a burst knows the time of its blow.
void PageGame::runTicksUntil(std::int64_t now)
{
    for (auto due = form_.nextDue(); due && *due <= now; due = form_.nextDue()) {
        blowAt_ = *due;
        form_.advanceTo(*due);
        observe(*due);
    }
}

void PageGame::observe(std::int64_t at) { reactions_.observe(form_.controls, at); }

// The readout changes only after the frame it goes with was drawn.
void PageGame::reported()
{
    if (reactions_.version() == reportedVersion_)
        return;
    reportedVersion_ = reactions_.version();
    host_.reactions(reactions_);
}

// At the due time, never a delay from the last wake, so lateness never adds up.
// A press reaches the page a few milliseconds after it was made, and the
// browser offers no way to ask whether one is on its way: while a target
// shows, the wake waits kInputGraceMs past the due time, so that a press made
// just before the blow is handled, and counts, before the blow's tick runs.
void PageGame::arm()
{
    const auto due = form_.nextDue();
    if (!due)
        host_.arm(-1);
    else
        host_.arm(origin_ + double(*due) + (targetShown(form_.controls) ? kInputGraceMs : 0));
}

// A frame that would change no pixel is not drawn at all.
void PageGame::draw(Frame frame)
{
    canvas_.clear();
    const FrameScale scale = frameScale();
    if (frame == Frame::Whole || !drawn_) {
        drawScene(form_.controls, scale, canvas_);
    } else {
        const std::vector<PixelRect> region = changedPixels(*drawn_, form_.controls, scale);
        if (region.empty())
            return;
        drawScene(form_.controls, scale, clientPixels(scale), region, canvas_);
    }
    drawn_.emplace(form_.controls); // constructed, not assigned: one copy routine fewer in the wasm
    const bool watch = reactions_.drawn(++frames_);
    host_.draw(canvas_.ops(), watch);
}

// The game's pixels at 96 dpi, each drawn `scale` device pixels wide, as the
// desktop draws them at a scale factor: outlines, dashes and fonts grow with it.
FrameScale PageGame::frameScale() const { return {kStandardPixelsPerTwip, fit_.scale}; }
