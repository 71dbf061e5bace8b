// The game fills the largest box of its own shape that fits the viewport,
// drawn at the screen's own device pixels: the backing store is the box's
// size in device pixels, and the canvas's box exactly that many device
// pixels wide and high, with its corner on a device pixel, so the browser
// never resamples it.
//
// Beside it or below it goes the help's place, where the reaction readout
// takes the help's place once the player blocks: a box of PLACE ems, its
// text as large as the room left to it allows, and no smaller than the
// first of LEAST_TEXT that leaves room: a size read at arm's length from a
// laptop, or else the page's own text. The game gives up at most a tenth of
// its size for it; where that leaves too little room, a single line (LINE
// ems: the latest block and the round's median) goes below the game on the
// same terms, and where not even that fits, nothing does: a viewport of
// about the game's own shape less than 545 CSS pixels high, such as 447x319
// or 740x528, where the line would need 55 pixels of height, more than a
// tenth of the game's. Laid out again whenever the viewport or the ratio
// changes (a resize, a rotation, the browser's zoom, another screen); what
// the place shows never moves the game.
const GAP = 16; // CSS pixels between the game and the help, and around both
const PLACE = [9.5, 21]; // width and height, in ems of the help's text
const LINE = [17, 1.5];
const LEAST_TEXT = [20, 15]; // CSS pixels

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
    // The backing store's width for a box of w × h CSS pixels; its height
    // follows from the game's shape.
    const fit = (w, h) =>
      Math.max(1, Math.min(Math.floor(w * ratio + 1e-6), Math.floor(Math.floor(h * ratio + 1e-6) * 335 / 239)));
    const alone = fit(vw, vh);
    // The game's width beside or below a box of w × h ems of text `least`
    // px high; 0 where the box does not fit at all.
    const room = ([w, h], least, width, height) => w * least <= width && h * least <= height;
    const beside = (box, least) => room(box, least, vw, vh - 2 * GAP) ? fit(vw - box[0] * least - 2 * GAP, vh) : 0;
    const below = (box, least) => room(box, least, vw - 2 * GAP, vh) ? fit(vw, vh - box[1] * least - 2 * GAP) : 0;
    const place = least => beside(PLACE, least) > below(PLACE, least)
      ? ['beside', beside(PLACE, least)] : ['below', below(PLACE, least)];
    const [where, width] = [...LEAST_TEXT.map(place), ...LEAST_TEXT.map(least => ['line', below(LINE, least)]),
                            ['none', alone]].find(([, game]) => game >= 0.9 * alone);
    const height = Math.ceil(239 * (width / 335) - 1e-9);
    const w = width / ratio, h = height / ratio;
    // The box's text fills the room the game leaves it.
    const box = where == 'line' ? LINE : PLACE;
    const text = where == 'beside' ? Math.min((vw - w - 2 * GAP) / box[0], (vh - 2 * GAP) / box[1])
      : Math.min((vw - 2 * GAP) / box[0], (vh - h - 2 * GAP) / box[1]);
    const boxW = box[0] * text, boxH = box[1] * text;
    // The group of game and help, centred; the canvas's corner on a device
    // pixel.
    const snap = css => Math.floor(css * ratio) / ratio;
    const help = this.#help, style = help.style;
    help.classList.remove('below', 'beside', 'line');
    let left, top;
    if (where == 'none') {
      style.display = 'none';
      left = snap((vw - w) / 2);
      top = snap((vh - h) / 2);
    } else {
      style.display = '';
      help.classList.add(where);
      style.fontSize = text + 'px';
      style.width = boxW + 'px';
      style.height = boxH + 'px';
      if (where == 'beside') {
        left = snap((vw - w - GAP - boxW) / 2);
        top = snap((vh - h) / 2);
        style.left = left + w + GAP + 'px';
        style.top = (vh - boxH) / 2 + 'px';
      } else {
        left = snap((vw - w) / 2);
        top = snap((vh - h - GAP - boxH) / 2);
        style.left = (vw - boxW) / 2 + 'px';
        style.top = top + h + GAP + 'px';
      }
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
