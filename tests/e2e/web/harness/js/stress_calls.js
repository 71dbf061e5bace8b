// The freeze stress's watch on the page's calls into the browser: each call
// of the kinds below marks, in memory shared with a worker, which call the
// page's thread is in; the worker, a thread of its own that a stuck page
// thread does not stop, posts that mark to the harness's server every 250
// ms. Needs the page cross-origin isolated (the stress's server says so).
(() => {
  if (!window.crossOriginIsolated) return;
  const names = [''], mark = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker('stress-calls-worker.js');
  const wrap = (proto, name, kind) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d) return;
    const code = names.push(proto.constructor.name + '.' + name) - 1;
    const around = f => function (...a) {
      const was = Atomics.exchange(mark, 0, code);
      try { return f.apply(this, a); } finally { Atomics.store(mark, 0, was); }
    };
    if (kind == 'get') Object.defineProperty(proto, name, { ...d, get: around(d.get) });
    else if (kind == 'set') Object.defineProperty(proto, name, { ...d, set: around(d.set) });
    else Object.defineProperty(proto, name, { ...d, value: around(d.value) });
  };
  for (const n of ['getOutputTimestamp', 'resume', 'close', 'suspend']) wrap(AudioContext.prototype, n);
  for (const n of ['outputLatency', 'baseLatency']) wrap(AudioContext.prototype, n, 'get');
  for (const n of ['createBufferSource', 'createBuffer']) wrap(BaseAudioContext.prototype, n);
  wrap(BaseAudioContext.prototype, 'currentTime', 'get');
  wrap(BaseAudioContext.prototype, 'state', 'get');
  wrap(BaseAudioContext.prototype, 'sampleRate', 'get');
  for (const n of ['start', 'stop']) wrap(AudioScheduledSourceNode.prototype, n);
  wrap(AudioNode.prototype, 'connect');
  for (const n of ['getImageData', 'drawImage', 'fillText', 'measureText', 'fillRect', 'fill', 'stroke'])
    wrap(CanvasRenderingContext2D.prototype, n);
  for (const n of ['width', 'height']) wrap(HTMLCanvasElement.prototype, n, 'set');
  wrap(HTMLCanvasElement.prototype, 'getContext');
  const Context = window.AudioContext;
  const made = names.push('new AudioContext') - 1;
  window.AudioContext = function (...a) {
    const was = Atomics.exchange(mark, 0, made);
    try { return new Context(...a); } finally { Atomics.store(mark, 0, was); }
  };
  window.AudioContext.prototype = Context.prototype;
  worker.postMessage({ mark, names });
})();
