// When a frame reached the screen, as near as the page can know. No browser
// tells a page when a canvas frame was shown; what a page can see is each
// rendering update (its animation frame callbacks, with the timestamp of the
// refresh that began it, then paint, then the frame handed on) and the task
// after it. Each engine takes the one that comes nearest its screen, on X
// and on Wayland alike (how near: docs/notes/frame-to-screen.md):
// - Chromium shows the frame as soon as it has drawn it: the task after the
//   update that drew it. Its updates keep time of their own under a
//   compositor, not the output's, so on Wayland the frame may wait up to a
//   refresh more for the output's next commit, which nothing the page sees
//   tells.
// - Firefox shows it two refreshes after the update that drew it, and takes
//   its refreshes from the compositor where there is one: the timestamp of
//   the third update. (The task after that update can come a refresh late
//   with the thread busy.)
// - WebKit's own compositing thread draws the frame after the update, and
//   it reaches the screen as that thread gets to it, which the page never
//   sees: the task after the second update is the least far off.
// The engines tell themselves apart by navigator.vendor ('' is Firefox's).
const PIPELINE = navigator.vendor == 'Google Inc.' ? { updates: 1, at: 'task' }
  : navigator.vendor == '' ? { updates: 3, at: 'refresh' }
  : { updates: 2, at: 'task' };

// Counts the frames drawn, and tells shown(frames, ms) the moment (on the
// page's clock) that every frame up to that count reached the screen. Each
// watch asks for rendering updates the page would not otherwise have, so
// only the frames that need their time are watched.
export class FrameWatch {
  #frames = 0;
  #watches = 0;
  #watching = false; // a watch waits for its first update
  #afterFrame = new MessageChannel(); // for the task after a frame
  #shown;

  constructor(shown) {
    this.#shown = shown;
    this.#afterFrame.port1.onmessage = e => shown(e.data, performance.now());
  }

  get frames() {
    return this.#frames;
  }

  // The watches started, each for one or more frames.
  get watches() {
    return this.#watches;
  }

  // A frame drawn; when asked, it and those before it are watched from the
  // first update after now, and frames drawn within one update share its
  // watch.
  drawn(watch) {
    this.#frames++;
    if (!watch || this.#watching) return;
    this.#watching = true;
    this.#watches++;
    requestAnimationFrame(firstMs => {
      this.#watching = false;
      const frames = this.#frames;
      let left = PIPELINE.updates - 1;
      const next = refreshMs => {
        if (left-- > 0) requestAnimationFrame(next);
        else if (PIPELINE.at == 'refresh') this.#shown(frames, refreshMs);
        else this.#afterFrame.port2.postMessage(frames);
      };
      next(firstMs);
    });
  }
}
