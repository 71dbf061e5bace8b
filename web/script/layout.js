// The game fills the largest box of its own shape that fits the viewport,
// drawn at the screen's own device pixels: the backing store is the box's
// size in device pixels, and the canvas's box exactly that many device
// pixels wide and high, with its corner on a device pixel, so the browser
// never resamples it. The two lines of help go below the game, or beside
// it, when that leaves the game at least 90 % of the size it would have
// alone; otherwise they are left out. Laid out again whenever the viewport
// or the ratio changes (a resize, a rotation, the browser's zoom, another
// screen).
const GAP = 16; // CSS pixels between the game and the help

export class Layout {
  #canvas;
  #help;
  #fitted;
  #ratio = 1; // devicePixelRatio, as laid out
  #scale = 1; // device pixels per pixel of the game's 335 × 239
  #query = null; // matches while the ratio stays as laid out
  #again = () => this.fit();

  // fitted(resized) follows each layout; resized when the backing store
  // took a new size, which resets its context.
  constructor(canvas, help, fitted) {
    this.#canvas = canvas;
    this.#help = help;
    this.#fitted = fitted;
  }

  get ratio() {
    return this.#ratio;
  }

  get scale() {
    return this.#scale;
  }

  // Whether the screen's ratio is no longer the one laid out for.
  stale() {
    return (window.devicePixelRatio || 1) != this.#ratio;
  }

  fit() {
    const ratio = window.devicePixelRatio || 1;
    const root = document.documentElement;
    const vw = root.clientWidth, vh = root.clientHeight;
    const help = this.#help, style = help.style;
    // The backing store's width for a box of w × h CSS pixels; its height
    // follows from the game's shape.
    const fit = (w, h) =>
      Math.max(1, Math.min(Math.floor(w * ratio + 1e-6), Math.floor(Math.floor(h * ratio + 1e-6) * 335 / 239)));
    const alone = fit(vw, vh);
    // The help measured where nothing narrows it: shrunk to fit its lines.
    style.display = '';
    style.left = style.top = style.width = '';
    const place = where => {
      help.classList.remove('below', 'beside');
      help.classList.add(where);
    };
    place('below');
    // (offsetWidth rounds, and a hair too narrow wraps a line)
    style.width = Math.min(Math.ceil(help.getBoundingClientRect().width), vw - 2 * GAP) + 'px';
    const belowHeight = help.offsetHeight, belowWidth = help.offsetWidth;
    const below = fit(vw, vh - belowHeight - 2 * GAP);
    place('beside');
    style.width = '';
    const besideHeight = help.offsetHeight, besideWidth = help.offsetWidth;
    const beside = besideHeight <= vh - 2 * GAP ? fit(vw - besideWidth - 2 * GAP, vh) : 0;
    let where = below >= beside ? 'below' : 'beside';
    let width = Math.max(below, beside);
    if (width < 0.9 * alone) {
      where = 'none';
      width = alone;
    }
    const height = Math.ceil(239 * (width / 335) - 1e-9);
    const w = width / ratio, h = height / ratio;
    // The group of game and help, centred; the canvas's corner on a device
    // pixel.
    const snap = css => Math.floor(css * ratio) / ratio;
    let left, top;
    if (where == 'below') {
      place('below');
      style.width = belowWidth + 'px';
      top = snap((vh - h - GAP - belowHeight) / 2);
      left = snap((vw - w) / 2);
      style.left = (vw - belowWidth) / 2 + 'px';
      style.top = top + h + GAP + 'px';
    } else if (where == 'beside') {
      left = snap((vw - w - GAP - besideWidth) / 2);
      top = snap((vh - h) / 2);
      style.left = left + w + GAP + 'px';
      style.top = (vh - besideHeight) / 2 + 'px';
    } else {
      style.display = 'none';
      left = snap((vw - w) / 2);
      top = snap((vh - h) / 2);
    }
    const canvas = this.#canvas;
    const resized = canvas.width != width || canvas.height != height;
    if (resized) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    this.#ratio = ratio;
    this.#scale = width / 335;
    this.#fitted(resized);
    if (this.#query) this.#query.removeEventListener('change', this.#again);
    this.#query = matchMedia('(resolution: ' + ratio + 'dppx)');
    this.#query.addEventListener('change', this.#again);
    document.body.className = 'fitted';
  }
}
