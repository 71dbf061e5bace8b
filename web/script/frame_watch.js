// When a frame reached the screen, as near as the page can know. No browser
// tells a page when a canvas frame was shown; what a page can see is each
// rendering update (its animation frame callbacks, then paint, then the
// frame handed on) and the task after it. Measured against the X server's
// damage on the window (bench/reaction_bench.py, 32 presses in each engine,
// the thread busy across a third of the targets and a third of the presses),
// the closest is the task after the update that drew the frame in Chromium
// (a median 2.9 ms before the screen; the drawing itself 6.7 ms, the
// callback's timestamp, the frame's start, 11 ms). Firefox and WebKit hand
// the frame on to their compositor and show it two updates later: there the
// task after the third update comes closest (Firefox 0.5 ms before, WebKit
// 5 ms after; the task after the first, 17 and 25 ms before). The engines
// tell themselves apart by navigator.vendor; any other is taken for one of
// the two latter.
const UPDATES_TO_SCREEN = navigator.vendor == 'Google Inc.' ? 1 : 3;

// Counts the frames drawn, and tells shown(frames, nowMs) when every frame
// up to that count reached the screen. Each watch asks for rendering updates
// the page would not otherwise have, so only the frames that need their time
// are watched.
export class FrameWatch {
  #frames = 0;
  #watches = 0;
  #watching = false; // a watch waits for its first update
  #afterFrame = new MessageChannel(); // for the task after a frame

  constructor(shown) {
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
    requestAnimationFrame(() => {
      this.#watching = false;
      const frames = this.#frames;
      let left = UPDATES_TO_SCREEN - 1;
      const next = () => {
        if (left-- > 0) requestAnimationFrame(next);
        else this.#afterFrame.port2.postMessage(frames);
      };
      next();
    });
  }
}
