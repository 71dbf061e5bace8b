window.__t = {
  canvas() { return document.getElementById('parry'); },
  ctx() { return this.canvas().getContext('2d'); },
  px(x, y) { const d = this.ctx().getImageData(x, y, 1, 1).data; return [d[0], d[1], d[2]]; },
  region(x, y, w, h) { return Array.from(this.ctx().getImageData(x, y, w, h).data); },
  same(a, b) { if (a.length !== b.length) return false; for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false; return true; },
  near(p, c) { return Math.abs(p[0] - c[0]) <= 2 && Math.abs(p[1] - c[1]) <= 2 && Math.abs(p[2] - c[2]) <= 2; },
  // Resolves when every [x, y, colour] holds, or the page clock passes
  // `until`: { ok, at (performance.now() of the read that saw it), before
  // (the read just before), last (what the pixels showed) }.
  until(points, until) {
    return new Promise(resolve => {
      let before = null;
      const poll = () => {
        const now = performance.now();
        const seen = points.map(([x, y]) => this.px(x, y));
        if (seen.every((p, i) => this.near(p, points[i][2])))
          return resolve({ ok: true, at: now, before, last: seen });
        if (now > until) return resolve({ ok: false, at: now, before, last: seen });
        before = now;
        setTimeout(poll, 4);
      };
      poll();
    });
  },
  // Keeps the pixels of a rectangle under a name, for changes().
  snaps: {},
  snap(name, rect) { this.snaps[name] = { rect, data: this.ctx().getImageData(...rect).data }; },
  // Resolves when the rectangle kept as `name` differs from what it was.
  changes(name, until) {
    const { rect, data: ref } = this.snaps[name];
    return new Promise(resolve => {
      let before = null;
      const poll = () => {
        const now = performance.now();
        const r = this.ctx().getImageData(...rect).data;
        if (!this.same(r, ref)) return resolve({ ok: true, at: now, before });
        if (now > until) return resolve({ ok: false, at: now, before });
        before = now;
        setTimeout(poll, 4);
      };
      poll();
    });
  },
  // Holds the page's thread from `from` to `to` (performance.now() ms): a
  // timer of the page's own, so no driver has to wait on a busy page.
  busy: null,
  hold(from, to) {
    this.busy = null;
    setTimeout(() => {
      const start = performance.now();
      while (performance.now() < to) {}
      this.busy = { from: start, to: performance.now() };
    }, Math.max(0, from - performance.now()));
  },
  // The pixel at (x, y) of the rectangle kept as `name`.
  snapPx(name, x, y) {
    const { rect, data } = this.snaps[name], i = 4 * ((y - rect[1]) * rect[2] + (x - rect[0]));
    return [data[i], data[i + 1], data[i + 2]];
  },
  // Every pointerdown the page gets, as handled: its stamp and when.
  presses: [],
  // How many double-clicks the browser made of them.
  dblclicks: 0,
  // Every change of the page's visibility: its new state and when.
  visibility: [],
  // The change the page last acted on: the first of the latest events of one
  // state (a browser may tell the same state twice, and the page acts on
  // the first).
  lastVisibility() {
    const v = this.visibility;
    let i = v.length - 1;
    while (i > 0 && v[i - 1].state === v[i].state) i--;
    return v[i];
  },
  // Everything the page's Content-Security-Policy refused.
  refused: [],
};
// The game's first frame and the canvas's first change after it, watched on
// the page's own thread from the moment these helpers run, however long a
// driver takes to reach the page: resolves to { ok, painted (the read that
// first saw the game), seen (the read that saw the change), before (the read
// before that) } in performance.now() ms, the canvas kept as the snaps
// 'painted' and 'changed'; not ok once 10 s of game time pass unchanged.
// The game draws its first frame in the same task that publishes
// window.parry, and the watcher touches the canvas only after that, so as not
// to make its context first.
__t.firstChange = new Promise(resolve => {
  let painted = null, before = null;
  const whole = () => [0, 0, __t.canvas().width, __t.canvas().height];
  const poll = () => {
    const now = performance.now();
    // (Until then window.parry is the canvas, by its id.) A page loaded with
    // no game (the benchmarks' empty page) is not watched.
    if (document.readyState === 'complete' && !document.getElementById('parry'))
      return resolve({ ok: false, painted, seen: now, before });
    if (!window.parry || typeof window.parry.origin !== 'number') return setTimeout(poll, 2);
    if (painted === null) {
      painted = now;
      __t.snap('painted', whole());
    } else {
      const rect = whole(), ref = __t.snaps.painted;
      const data = rect[2] === ref.rect[2] && rect[3] === ref.rect[3] ? __t.ctx().getImageData(...rect).data : null;
      if (!data || !__t.same(data, ref.data)) {
        __t.snap('changed', rect);
        return resolve({ ok: true, painted, seen: now, before });
      }
      if (now > window.parry.origin + window.parry.held + 10000) return resolve({ ok: false, painted, seen: now, before });
    }
    before = now;
    setTimeout(poll, 4);
  };
  poll();
});
// Every burst the page starts: when, how long it lasts, and when it was
// stopped, all on the page's clock.
__t.sources = [];
if (window.AudioBufferSourceNode) {
  const start = AudioBufferSourceNode.prototype.start, stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.start = function (...a) {
    __t.sources.push(this.__rec = { started: performance.now(), ms: this.buffer ? this.buffer.duration * 1000 : 0,
                                    stopped: null });
    return start.apply(this, a);
  };
  AudioBufferSourceNode.prototype.stop = function (...a) {
    if (this.__rec && this.__rec.stopped === null) this.__rec.stopped = performance.now();
    return stop.apply(this, a);
  };
}
document.addEventListener('securitypolicyviolation', e => {
  __t.refused.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
}, true);
document.addEventListener('visibilitychange', () => {
  __t.visibility.push({ state: document.visibilityState, at: performance.now() });
}, true);
// The canvas as it was when the page was hidden, kept as the snap 'hidden':
// read once the event has bubbled up past the page's own handler, which it
// must not hold up.
addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden' && window.parry && typeof window.parry.origin === 'number')
    __t.snap('hidden', [0, 0, __t.canvas().width, __t.canvas().height]);
});
addEventListener('dblclick', () => { __t.dblclicks++; }, true);
addEventListener('pointerdown', e => {
  __t.presses.push({ stamp: e.timeStamp, handled: performance.now(), type: e.pointerType, button: e.button });
}, true);
