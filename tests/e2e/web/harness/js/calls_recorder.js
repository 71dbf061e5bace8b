// Keeps the calls a page makes that the memory floor makes again without the
// game (js/calls_floor.js): every 2D drawing call and setting with its
// arguments, on the page's canvas and on the canvases it draws from, each
// canvas made and sized, each burst's samples as it starts, and each change
// of the help's text, all on the page's clock.
window.__calls = (() => {
  const calls = [], canvases = new WeakMap(), buffers = new WeakMap(), samples = [];
  let canvasCount = 0;
  const idOf = c => {
    if (!canvases.has(c)) {
      canvases.set(c, canvasCount++);
      calls.push([performance.now(), 'canvas', canvases.get(c), c.width, c.height]);
    }
    return canvases.get(c);
  };
  const arg = a => a instanceof HTMLCanvasElement ? { canvas: idOf(a) } : Array.isArray(a) ? a.slice() : a;
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof d.value == 'function' && name != 'constructor' && !name.startsWith('get') && name != 'isPointInPath') {
      const inner = d.value;
      proto[name] = function (...args) {
        calls.push([performance.now(), 'call', idOf(this.canvas), name, args.map(arg)]);
        return inner.apply(this, args);
      };
    } else if (d.set) {
      Object.defineProperty(proto, name, { ...d, set(v) {
        calls.push([performance.now(), 'set', idOf(this.canvas), name, arg(v)]);
        d.set.call(this, v);
      } });
    }
  }
  for (const name of ['width', 'height']) {
    const d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, name);
    Object.defineProperty(HTMLCanvasElement.prototype, name, { ...d, set(v) {
      d.set.call(this, v);
      if (canvases.has(this)) calls.push([performance.now(), 'size', canvases.get(this), this.width, this.height]);
    } });
  }
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const b = this.buffer;
    if (b && !buffers.has(b)) {
      buffers.set(b, samples.length);
      samples.push({ rate: b.sampleRate, data: Array.from(b.getChannelData(0), v => Math.round(v * 32768)) });
    }
    if (b) calls.push([performance.now(), 'burst', buffers.get(b)]);
    return start.apply(this, args);
  };
  // The help's parts the readout fills, as each is after a change.
  const PARTS = ['latest-what', 'latest-ms', 'list', 'marks', 'summary', 'line', 'said'];
  addEventListener('DOMContentLoaded', () => {
    new MutationObserver(records => {
      const changed = new Set();
      for (const r of records) {
        const n = r.target.nodeType == 1 ? r.target : r.target.parentElement;
        const part = n && n.closest(PARTS.map(p => '#' + p).join(','));
        if (part) changed.add(part.id);
        else if (r.type == 'attributes' && n && n.id) calls.push([performance.now(), 'class', n.id, n.className.baseVal ?? n.className]);
      }
      for (const id of changed) calls.push([performance.now(), 'html', id, document.getElementById(id).innerHTML]);
    }).observe(document.getElementById('help'), { subtree: true, childList: true, characterData: true,
                                                  attributes: true, attributeFilter: ['class'] });
  });
  return { calls, samples };
})();
