// The readout beside the game: during a round, each blow so far; at its end,
// the round's median and best, and the best since the page was opened, said
// once to a screen reader (through #said, which no layout hides). The
// picture marks each block on a scale of 0 to 600 ms, and a hit in red past
// its end.
const BLOW_NAMES = ['left punch', 'right punch', 'low kick', 'high kick'];
const MARKS_MS = 600; // the picture's scale: 0 to this many ms
const SVG = 'http://www.w3.org/2000/svg';

const ms = v => Math.round(v) + '\u00a0ms'; // the figure and its unit on one line
const known = v => isNaN(v) ? null : v;

// The figures, as web_main.cpp's GluePage::reactions lays them out: the
// round over (1 or 0), its median and best, the best since the page opened,
// then six for each blow.
export class Readout {
  #help;
  #figures = null; // the latest figures, not yet shown
  #blows = []; // the round's blows, as published

  constructor(help) {
    this.#help = help;
  }

  // The round's blows so far, newest last: blow, at (game ms), blocked, ms
  // (the reaction), shownAt and pressedAt (the page's clock).
  get blows() {
    return this.#blows;
  }

  // New figures: published at once, shown once the game's frame that goes
  // with them is on the screen (show()).
  take(figures) {
    const f = this.#figures = Array.from(figures);
    this.#blows.length = 0;
    for (let i = 4; i + 6 <= f.length; i += 6)
      this.#blows.push(Object.freeze({ blow: BLOW_NAMES[f[i]], at: f[i + 1], blocked: f[i + 2] == 1,
                                       ms: known(f[i + 3]), shownAt: known(f[i + 4]), pressedAt: known(f[i + 5]) }));
  }

  show() {
    const f = this.#figures;
    if (!f) return;
    this.#figures = null;
    const over = f[0] == 1, median = f[1], best = f[2], ever = f[3];
    const words = [], marks = document.getElementById('marks');
    while (marks.firstChild) marks.removeChild(marks.firstChild);
    const mark = (name, attrs) => {
      const e = document.createElementNS(SVG, name);
      for (const k in attrs) e.setAttribute(k, attrs[k]);
      marks.appendChild(e);
    };
    const width = marks.clientWidth || 200, x = v => Math.min(v, MARKS_MS) / MARKS_MS * (width - 14) + 4;
    mark('line', { x1: 0, y1: 7, x2: width - 8, y2: 7 });
    for (let t = 0; t <= MARKS_MS; t += 100) mark('line', { x1: x(t), y1: 4, x2: x(t), y2: 10 });
    let blocked = false;
    for (let i = 4; i + 6 <= f.length; i += 6) {
      const reaction = f[i + 3];
      if (f[i + 2] != 1) {
        words.push('hit');
        mark('rect', { 'class': 'hit', x: width - 5, y: 3, width: 5, height: 8 });
      } else {
        blocked = true;
        words.push(isNaN(reaction) ? 'blocked' : reaction < 0 ? 'early' : String(Math.round(reaction)));
        if (reaction >= 0) mark('circle', { 'class': 'block', cx: x(reaction), cy: 7, r: 3.5 });
      }
    }
    if (over && !isNaN(median)) mark('line', { 'class': 'median', x1: x(median), y1: 0, x2: x(median), y2: 14 });
    if (blocked) this.#help.classList.add('blocked');
    document.querySelector('#blows span').textContent = words.length ? 'This round: ' + words.join(' \u00b7 ') : '';
    const reactions = document.getElementById('reactions');
    const summary = document.querySelector('#summary span');
    const said = document.getElementById('said');
    if (over) {
      summary.textContent = isNaN(median)
        ? 'Round over: no blow blocked in time.' + (isNaN(ever) ? '' : ' Best so far ' + ms(ever) + '.')
        : 'Round over: median ' + ms(median) + ', best ' + ms(best) + '. Best so far ' + ms(ever) + '.';
      reactions.className = 'over';
      said.textContent = summary.textContent;
    } else {
      summary.textContent = '';
      said.textContent = '';
      reactions.className = '';
    }
  }
}
