#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/form1.h"
#include "reaction_log.h"
#include "scene/scene_drawing.h"
#include "web_canvas.h"

// What the page does for the game: paints a frame, wakes the game for its
// next tick, sounds a burst. web_main.cpp hands these to the page's script.
class PageHost {
public:
    virtual ~PageHost() = default;
    // One frame's drawing calls, as WebCanvas lays them out. With `watch`,
    // the frame shows a target for the first time, and the page tells
    // frameShown() when it reached the screen; other frames it need not.
    virtual void draw(const std::vector<double> &ops, bool watch) = 0;
    // Wake the game at dueMs on the page's clock, replacing the last request;
    // the delay is taken at the moment the timer is set, so the work done
    // since the wake began does not make the next one late. Below 0: never.
    virtual void arm(double dueMs) = 0;
    // A burst of beeps for the blow that fell at game time blowAt.
    virtual void burst(int beeps, std::int64_t blowAt) = 0;
    // What the reaction readout shows has changed; called after the frame
    // that goes with it was drawn.
    virtual void reactions(const ReactionLog &) {}
};

enum class PageInput { Down, Up, DoubleClick };

// How the game sits on the page: the screen's devicePixelRatio (device pixels
// per CSS pixel), and `scale` device pixels for each of the game's own pixels
// (the backing store's width over the game's 335), which at a size fitted to
// the viewport is any number, 2.98 or 5.4.
struct PageFit {
    double devicePixelRatio = 1;
    double scale = 1;
};

// The game on a web page: owns Form1 and maps the page's clock and pointer
// onto it. Times arrive on the page's performance clock (performance.now(),
// which event.timeStamp shares) in milliseconds; the game's time 0 is the
// load, at originMs, and it stands still while the page is hidden. Places
// arrive in CSS pixels of the canvas; the frame is drawn, and presses are
// judged, on the same device pixels, each edge placed by the scene's walk at
// the fitted scale.
class PageGame final : private Speaker {
public:
    // How long past its due time a tick run while a target shows waits for
    // presses still on their way to the page.
    static constexpr double kInputGraceMs = 8;

    PageGame(double originMs, PageFit fit, PageHost &host);
    PageGame(const PageGame &) = delete;
    PageGame &operator=(const PageGame &) = delete;

    const Form1 &form() const { return form_; }
    const ReactionLog &reactions() const { return reactions_; }

    // Draws the frame again at the page's new fit.
    void setFit(PageFit fit);
    // Draws the whole frame again, as when the page lost its canvas's pixels.
    void redraw();
    // The clock's wake-up: runs the ticks due by now, shows them and arms
    // the next. A wake a hair early only arms again.
    void wake(double nowMs);
    // The page hidden at nowMs (another tab, a minimised window, a locked
    // phone): the game's clock stops there; no tick runs and nothing is
    // armed until show(). A browser throttles a hidden page's timers, so it
    // could not show the game anyway.
    void hide(double nowMs);
    // Shown again at nowMs: the game goes on from the moment it stopped, so a
    // target with 0.4 s left still has 0.4 s.
    void show(double nowMs);
    bool hidden() const { return hidden_; }
    // Every frame drawn up to number `frame` (counted from 1, the first
    // frame) reached the screen at nowMs, as near as the page can tell.
    void frameShown(int frame, double nowMs);
    // A press, release or double-click at (x, y) made at stampMs, however
    // late it is handled; ticks due before it run first. Buttons are
    // MouseButton values.
    void input(PageInput kind, double x, double y, std::int16_t button, double stampMs);

private:
    void beep(int times) override;
    std::int64_t gameTime(double pageMs) const;
    void runTicksUntil(std::int64_t now);
    void arm();
    // A frame repaints only the pixels that changed since the last one drawn,
    // unless it is Whole: the first, one at a new fit, and those after a
    // hold, a double-click (a new round) or a lost canvas.
    enum class Frame { Changes, Whole };
    void draw(Frame frame = Frame::Changes);
    void observe(std::int64_t at);
    void reported();
    FrameScale frameScale() const;

    double origin_; // the page's time of game time 0, moved on by each hold
    bool hidden_ = false;
    double hiddenAt_ = 0; // the page's time the hold began
    double shownAt_ = 0; // the page's time the last hold ended
    PageFit fit_;
    PageHost &host_;
    std::int64_t blowAt_ = 0;
    Form1 form_{*this};
    WebCanvas canvas_;
    std::optional<Scene> drawn_; // the scene as last drawn
    ReactionLog reactions_;
    int frames_ = 0; // frames drawn
    int reportedVersion_ = 0; // the readout's version the page was last given
};
