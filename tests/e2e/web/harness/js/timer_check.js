(() => {
  const set = window.setTimeout, page = document.querySelector('script[src^="parry."][src$=".js"]').src;
  const origin = window.parry.origin, check = window.__timers = { noted: 0, long: 0, over: [] };
  let due = -1;
  window.parry.on('arm', dueMs => { due = dueMs; });
  window.setTimeout = function (fn, delay, ...rest) {
    if ((new Error().stack || '').includes(page)) {
      const at = performance.now(), ms = Math.max(0, Number(delay) || 0);
      queueMicrotask(() => {
        if (due < 0 || at > due) return;
        check.noted++;
        if (ms >= 100) check.long++;
        const past = at + ms * 9 / 8 - due;
        if (past > %d) check.over.push({ at: at - origin, delay: ms, due: due - origin, past });
      });
    }
    return set.call(this, fn, delay, ...rest);
  };
})()
