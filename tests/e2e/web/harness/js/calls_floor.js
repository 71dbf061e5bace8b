// The memory floor: the calls of one round of the game's page, recorded by
// harness/soak/record.py, made again in a loop with no game: the drawing
// calls on a canvas and on the canvases it draws from (each made once and
// kept, as the page keeps its rings), each burst from a buffer made once, and
// each change of the help's text as the readout made it.
(async () => {
  const rec = await (await fetch('calls_round.json')).json();
  const canvases = new Map([[0, document.getElementById('parry')]]), contexts = new Map();
  const ctx = id => {
    if (!contexts.has(id)) contexts.set(id, canvases.get(id).getContext('2d', id ? {} : { alpha: false }));
    return contexts.get(id);
  };
  const value = a => a && typeof a == 'object' && 'canvas' in a ? canvases.get(a.canvas) : a;
  let audio = null, playing = null;
  const buffers = [];
  // The first press on the floor's window (the soak gives one) lets it sound.
  addEventListener('pointerdown', () => {
    if (!audio) audio = new AudioContext();
    audio.resume();
  });
  const buffer = k => {
    if (!buffers[k]) {
      const s = rec.samples[k];
      buffers[k] = audio.createBuffer(1, s.data.length, s.rate);
      buffers[k].getChannelData(0).set(Float32Array.from(s.data, v => v / 32768));
    }
    return buffers[k];
  };
  let loops = 0;
  const make = ([, kind, id, a, b]) => {
    if (kind == 'canvas') {
      if (!canvases.has(id)) canvases.set(id, document.createElement('canvas'));
      const c = canvases.get(id);
      if (c.width != a) c.width = a;
      if (c.height != b) c.height = b;
    } else if (kind == 'size') {
      const c = canvases.get(id);
      if (c.width != a) c.width = a;
      if (c.height != b) c.height = b;
    } else if (kind == 'call') {
      // A canvas drawn from is drawn once, as the page draws its rings.
      if (id == 0 || !loops) ctx(id)[a](...b.map(value));
    } else if (kind == 'set') {
      if (id == 0 || !loops) ctx(id)[a] = value(b);
    } else if (kind == 'burst') {
      if (audio && audio.state == 'running') {
        if (playing) playing.stop();
        playing = audio.createBufferSource();
        playing.buffer = buffer(id);
        playing.connect(audio.destination);
        playing.start(audio.currentTime);
      }
    } else if (kind == 'html') {
      document.getElementById(id).innerHTML = a;
    } else if (kind == 'class') {
      document.getElementById(id).setAttribute('class', a);
    }
  };
  rec.start.forEach(make);
  const origin = performance.now();
  window.parry = { origin, bursts: [] };
  let i = 0, begun = origin;
  const step = () => {
    const calls = rec.loop;
    while (i < calls.length && begun + calls[i][0] <= performance.now() + 1) make(calls[i++]);
    if (i == calls.length) {
      i = 0;
      loops++;
      begun += rec.length_ms;
    }
    setTimeout(step, Math.max(0, begun + calls[i][0] - performance.now()));
  };
  step();
})();
