window.__t = {
  presses: [], clicks: [], arms: [], draws: [], visibility: [], errors: [], warnings: [],
  canvas() { return document.getElementById('parry'); },
  // What was kept since the last take; `received`, the serial of the last
  // take whose answer reached the tool: one that was lost (a driver's fault)
  // is given again with the next.
  serial: 0, sent: null,
  take(received) {
    const got = { serial: ++this.serial };
    for (const k of ['presses', 'clicks', 'arms', 'draws', 'visibility', 'errors', 'warnings']) {
      got[k] = this.sent && this.sent.serial > received ? this.sent[k].concat(this[k]) : this[k];
      this[k] = [];
    }
    this.sent = got;
    return got;
  },
  // Each wake-up the game arms, [when armed, due], and when each frame was
  // drawn, on the page's clock.
  // What the page holds that a leak would add to, counted by the page in
  // every engine: its canvases in the document, its elements outside the
  // readout's figures (which the readout makes anew as they change), and
  // the listeners added through addEventListener and not taken away, where
  // these helpers ran before the page's scripts (else those added since).
  counts() {
    let figures = 0;
    for (const id of ['latest-ms', 'list', 'marks', 'summary', 'line', 'said']) {
      const e = document.getElementById(id);
      if (e) figures += e.getElementsByTagName('*').length;
    }
    return { canvases: document.getElementsByTagName('canvas').length,
             fixed_nodes: document.getElementsByTagName('*').length - figures,
             listeners_counted: this.listeners() };
  },
  follow() {
    if (!this.unfollow && window.parry && window.parry.on) {
      this.unfollow = window.parry.on('arm', due => this.arms.push([performance.now(), due]));
      window.parry.on('draw', () => this.draws.push(performance.now()));
    }
  },
};
// Each listener added once per target, type, capture and function, as the
// browser adds it; one that removes itself (once, or an abort signal) is
// not counted.
(() => {
  const held = new WeakMap();
  let count = 0;
  const kept = (target, type, fn, options, make) => {
    if (!fn || typeof options == 'object' && options && (options.once || options.signal)) return null;
    const capture = typeof options == 'object' && options ? !!options.capture : !!options;
    let types = held.get(target);
    if (!types && make) held.set(target, types = new Map());
    const key = type + (capture ? ' capture' : '');
    let fns = types && types.get(key);
    if (!fns && make) types.set(key, fns = new Set());
    return fns;
  };
  const proto = EventTarget.prototype, add = proto.addEventListener, remove = proto.removeEventListener;
  proto.addEventListener = function (type, fn, options) {
    const fns = kept(this, type, fn, options, true);
    if (fns && !fns.has(fn)) {
      fns.add(fn);
      count++;
    }
    return add.call(this, type, fn, options);
  };
  proto.removeEventListener = function (type, fn, options) {
    const fns = kept(this, type, fn, options, false);
    if (fns && fns.delete(fn)) count--;
    return remove.call(this, type, fn, options);
  };
  __t.listeners = () => count;
})();
(() => {
  const GAME_W = %(w)d, GAME_H = %(h)d;  // the game's twips across and down
  const game = () => window.parry && typeof window.parry.origin === 'number' ? window.parry : null;
  const gameMs = t => { const p = game(); return p ? t - p.origin - p.held : null; };
  addEventListener('pointerdown', e => {
    const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
    __t.presses.push({ stamp: e.timeStamp, handled: performance.now(), game: gameMs(e.timeStamp),
                       handledGame: gameMs(performance.now()), button: e.button,
                       tx: r ? (e.clientX - r.left) / r.width * GAME_W : null,
                       ty: r ? (e.clientY - r.top) / r.height * GAME_H : null });
  }, true);
  addEventListener('dblclick', e => {
    const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
    __t.clicks.push({ stamp: e.timeStamp, handled: performance.now(), game: gameMs(e.timeStamp),
                      tx: r ? (e.clientX - r.left) / r.width * GAME_W : null,
                      ty: r ? (e.clientY - r.top) / r.height * GAME_H : null });
  }, true);
  document.addEventListener('visibilitychange', () => {
    __t.visibility.push([document.visibilityState, performance.now()]);
  }, true);
  const text = v => { try { return v instanceof Error ? `${v} ${v.stack || ''}` : String(v); } catch (e) { return '?'; } };
  addEventListener('error', e => {
    __t.errors.push(e.error ? text(e.error) : e.message || `could not load ${e.target && (e.target.src || e.target.href)}`);
  }, true);
  addEventListener('unhandledrejection', e => { __t.errors.push(`unhandled rejection: ${text(e.reason)}`); });
  document.addEventListener('securitypolicyviolation', e => {
    __t.errors.push(`refused by ${e.effectiveDirective}: ${e.blockedURI}`);
  }, true);
  for (const [level, list] of [['error', 'errors'], ['warn', 'warnings']]) {
    const inner = console[level];
    console[level] = function (...args) { __t[list].push(args.map(text).join(' ')); return inner.apply(this, args); };
  }
})();
