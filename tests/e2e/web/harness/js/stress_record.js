// The freeze stress's record, run by the page itself from a script of its
// own (no driver needed): how late each tick of a 50 ms timer came, and each
// stretch of more than a second with no tick while the page showed, posted
// to the harness's server every second. With reads, the canvas is read as
// the page tests' helpers read it (soak_reads.js), once the game has made
// its context.
(() => {
  const READS = %(reads)s, EVERY = 50;
  let last = performance.now(), ticks = 0, worst = 0, stalls = [], sent = 0;
  const tick = () => {
    const now = performance.now(), gap = now - last;
    if (document.visibilityState === 'visible') {
      worst = Math.max(worst, gap - EVERY);
      if (gap > 1000) stalls.push([Math.round(last), Math.round(now)]);
    }
    last = now;
    ticks++;
    setTimeout(tick, EVERY);
  };
  setTimeout(tick, EVERY);
  setInterval(() => {
    const body = JSON.stringify({ n: ++sent, at: performance.now(), ticks, worst, stalls,
                                  visible: document.visibilityState === 'visible' });
    worst = 0;
    stalls = [];
    fetch('/stress-record', { method: 'POST', body }).catch(() => {});
  }, 1000);
  if (READS) {
    const start = () => {
      const c = document.getElementById('parry');
      if (!window.parry || typeof window.parry.origin !== 'number' || !c) return setTimeout(start, 10);
      const g = c.getContext('2d');
      let n = 0;
      const poll = () => {
        g.getImageData(5, 5, 1, 1);
        if (++n %% 25 === 0) g.getImageData(0, 0, c.width, c.height);
        setTimeout(poll, 4);
      };
      poll();
    };
    start();
  }
})();
