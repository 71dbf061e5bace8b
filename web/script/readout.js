// The reaction readout in the help's place: the latest block's reaction,
// large, as it is made; below it the round's blows and their picture, on a
// scale of 0 to 600 ms (under the blows' heading, which names the unit)
// with the hits set apart and, at the round's end, the median as a line;
// then the round's median, or at its end its best and the best since the
// page was opened. The round's end is said once to a screen reader (through
// #said, which no layout hides). Where the help has no place, one line
// (#line) gives the latest block and the round's median, and before the
// round's first block the help in short, as the page has it: the page's
// only text there, which is also what the browser takes for its largest
// paint.
const BLOW_NAMES = ['left punch', 'right punch', 'low kick', 'high kick'];
const SCALE_MS = 600; // the picture's axis: 0 to this many ms
const SVG = 'http://www.w3.org/2000/svg';

const known = v => isNaN(v) ? null : v;
const byId = id => document.getElementById(id);

// The readout's nodes are kept from block to block, their text and
// attributes set anew, so that a block makes no nodes: a page left open for
// a day shows thousands of blocks.

// e's text, in the one text node it has.
function setText(e, text) {
  const t = e.firstChild;
  if (t && !t.nextSibling && t.nodeType == Node.TEXT_NODE) {
    if (t.data != text) t.data = text;
  } else {
    e.textContent = text;
  }
}

// e's children, if they are not these already.
function setChildren(e, nodes) {
  const now = e.childNodes;
  if (now.length != nodes.length || nodes.some((n, i) => now[i] !== n)) e.replaceChildren(...nodes);
}

// The nodes of one place of the readout: its Nth figure, Nth words and
// Nth line break are the same nodes at each block.
class Kept {
  #unitClass;
  #figures = [];
  #words = [];
  #breaks = [];

  constructor(unitClass) {
    this.#unitClass = unitClass;
  }

  // A figure and its unit, kept on one line.
  figure(n, ms) {
    let e = this.#figures[n];
    if (!e) {
      e = this.#figures[n] = document.createElement('span');
      const unit = document.createElement('span');
      e.className = 'figure';
      unit.textContent = '\u00a0ms';
      if (this.#unitClass) unit.className = this.#unitClass;
      e.append('', unit);
    }
    const text = String(Math.round(ms));
    if (e.firstChild.data != text) e.firstChild.data = text;
    return e;
  }

  words(n, text) {
    let t = this.#words[n];
    if (!t) t = this.#words[n] = new Text(text);
    else if (t.data != text) t.data = text;
    return t;
  }

  lineBreak(n) {
    return this.#breaks[n] || (this.#breaks[n] = document.createElement('br'));
  }

  // Words and figures: strings as they are, numbers as ms; null, a line
  // break.
  nodes(parts) {
    let figures = 0, words = 0, breaks = 0;
    return parts.map(p => p === null ? this.lineBreak(breaks++)
      : typeof p == 'number' ? this.figure(figures++, p) : this.words(words++, p));
  }
}

// Fills e with words and figures, from nodes kept for it.
function say(e, kept, ...parts) {
  setChildren(e, kept.nodes(parts));
}

// The figures, as web_main.cpp's ScriptPage::reactions lays them out: the
// round over (1 or 0), its median and best, the best since the page opened,
// the latest block, then six for each blow.
export class Readout {
  #help;
  #figures = null; // the latest figures, not yet shown
  #shown = null; // the figures on show
  #blows = []; // the round's blows, as published
  #lineHelp; // the line's text before the round's first block
  #latest = new Kept('unit');
  #summary = new Kept();
  #line = new Kept();
  #shapes = new Map(); // an SVG element's name and class -> those kept, in order

  constructor(help) {
    this.#help = help;
    this.#lineHelp = byId('line').textContent;
  }

  // The round's blows so far, newest last: blow, at (game ms), blocked, ms
  // (the reaction), shownAt and pressedAt (the page's clock).
  get blows() {
    return this.#blows;
  }

  // New figures: published at once, and shown in the next rendering update,
  // the one that shows the game's frame they go with.
  take(figures) {
    this.#showSoon(Array.from(figures));
    const f = this.#figures;
    this.#blows.length = 0;
    for (let i = 5; i + 6 <= f.length; i += 6)
      this.#blows.push(Object.freeze({ blow: BLOW_NAMES[f[i]], at: f[i + 1], blocked: f[i + 2] == 1,
                                       ms: known(f[i + 3]), shownAt: known(f[i + 4]), pressedAt: known(f[i + 5]) }));
  }

  // The place took a new size: its picture is drawn again to fit.
  refit() {
    if (this.#shown) this.#showSoon(this.#shown);
  }

  #showSoon(figures) {
    if (!this.#figures) requestAnimationFrame(() => this.#show());
    this.#figures = figures;
  }

  #show() {
    const f = this.#shown = this.#figures;
    this.#figures = null;
    const over = f[0] == 1, median = f[1], best = f[2], ever = f[3], last = f[4];
    const words = [], reactions = [];
    let hits = 0;
    let blocked = !isNaN(last);
    for (let i = 5; i + 6 <= f.length; i += 6) {
      const ms = f[i + 3];
      if (f[i + 2] != 1) {
        words.push('hit');
        hits++;
      } else {
        blocked = true;
        words.push(isNaN(ms) ? 'blocked' : ms < 0 ? 'early' : String(Math.round(ms)));
        if (ms >= 0) reactions.push(ms);
      }
    }
    if (blocked) this.#help.classList.add('blocked');
    // The big figure: the latest block, and at the round's end its median.
    const big = over ? median : last;
    setText(byId('latest-what'), over ? 'Round\u2019s median' : 'Last block');
    say(byId('latest-ms'), this.#latest, isNaN(big) ? '\u2013' : big);
    setText(byId('list'), words.join(' \u00b7 '));
    this.#picture(reactions, hits, over ? median : NaN, last);
    const summary = byId('summary');
    const lines = [];
    if (!over && !isNaN(median)) lines.push(['Median ', median]);
    if (over && !isNaN(best)) lines.push(['Best ', best]);
    if (over && !isNaN(ever)) lines.push(['Best so far ', ever]);
    say(summary, this.#summary, ...lines.flatMap(([words, ms], n) => [...(n ? [null] : []), words, ms]));
    const line = byId('line');
    if (isNaN(last) && isNaN(median)) {
      if (line.textContent != this.#lineHelp) line.textContent = this.#lineHelp;
    }
    else if (isNaN(median)) say(line, this.#line, 'Last ', last);
    else if (isNaN(last)) say(line, this.#line, 'Median ', median);
    else say(line, this.#line, 'Last ', last, ' \u00b7 median ', median);
    const ms = v => Math.round(v) + '\u00a0ms'; // as said: the figure and its unit as one
    setText(byId('said'), !over ? ''
      : isNaN(median) ? 'Round over: no blow blocked in time.' + (isNaN(ever) ? '' : ' Best so far ' + ms(ever) + '.')
      : 'Round over: median ' + ms(median) + ', best ' + ms(best) + '. Best so far ' + ms(ever) + '.');
    byId('reactions').className = over ? 'over' : '';
  }

  // The round's blocks as marks on the axis, the latest the larger; its
  // hits in their own place past the axis's end; the median as a line.
  #picture(reactions, hits, median, last) {
    const marks = byId('marks');
    const width = marks.clientWidth, u = parseFloat(getComputedStyle(marks).fontSize) || 15;
    const axisY = 1.4 * u, labelY = 2.9 * u, from = 0.4 * u, to = width - 2.6 * u, hitX = width - 1.1 * u;
    const x = ms => from + Math.min(ms, SCALE_MS) / SCALE_MS * (to - from);
    const shapes = [], used = new Map();
    // The Nth element of a name and class is the same at each block, with
    // the same attributes.
    const mark = (name, attrs, text) => {
      const kind = name + ' ' + (attrs['class'] || ''), n = used.get(kind) || 0;
      let kept = this.#shapes.get(kind);
      if (!kept) this.#shapes.set(kind, kept = []);
      const e = kept[n] || (kept[n] = document.createElementNS(SVG, name));
      used.set(kind, n + 1);
      for (const k in attrs) {
        const v = String(attrs[k]);
        if (e.getAttribute(k) !== v) e.setAttribute(k, v);
      }
      if (text !== undefined) setText(e, String(text));
      shapes.push(e);
    };
    mark('line', { x1: from, y1: axisY, x2: to, y2: axisY });
    for (let t = 0; t <= SCALE_MS; t += 100) {
      const labelled = t % 300 == 0;
      mark('line', { x1: x(t), y1: axisY - (labelled ? 0.4 : 0.25) * u, x2: x(t), y2: axisY + (labelled ? 0.4 : 0.25) * u });
      if (labelled) mark('text', { x: x(t), y: labelY, 'text-anchor': t ? t < SCALE_MS ? 'middle' : 'end' : 'start' }, t);
    }
    for (const ms of reactions)
      mark('circle', { 'class': 'block', cx: x(ms), cy: axisY, r: (ms === last ? 0.5 : 0.3) * u });
    if (!isNaN(median))
      mark('line', { 'class': 'median', x1: x(median), y1: axisY - 1.1 * u, x2: x(median), y2: axisY + 0.9 * u });
    for (let n = 0; n < hits; n++)
      mark('rect', { 'class': 'hit', x: hitX - 0.9 * u + (n % 3) * 0.65 * u, y: axisY - 0.9 * u + Math.floor(n / 3) * 0.65 * u,
                     width: 0.5 * u, height: 0.5 * u });
    mark('text', { x: hitX, y: labelY, 'text-anchor': 'middle' }, 'hit');
    setChildren(marks, shapes);
  }
}
