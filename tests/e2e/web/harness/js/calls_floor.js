// The memory floor: the calls of one round of the game's page, recorded by
// harness/soak/record.py, made again in a loop with no game: the drawing
// calls on a canvas and on the canvases it draws from (each made once and
// kept, as the page keeps its rings), each burst from a buffer made once, and
// each change of the help's text as the readout makes it: its nodes kept and
// their text and attributes set anew. Resized (the soak resizes its window
// as it resizes the game's), it does what the page does at a new size: its
// canvas and the rings' take sizes to match, the rings are drawn again, then
// a whole frame, and the help's parts are set again.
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
  // The help's parts as the readout sets them: where the new HTML has the
  // same elements as the part, only their attributes and text change.
  const parsed = new Map(); // HTML -> its nodes, parsed once
  const same = (e, to) => e.nodeType == to.nodeType && e.nodeName == to.nodeName &&
    e.childNodes.length == to.childNodes.length && [...e.childNodes].every((c, n) => same(c, to.childNodes[n]));
  const morph = (e, to) => {
    if (e.nodeType == Node.TEXT_NODE) {
      if (e.data != to.data) e.data = to.data;
      return;
    }
    for (const { name } of [...e.attributes]) if (!to.hasAttribute(name)) e.removeAttribute(name);
    for (const { name, value } of to.attributes) if (e.getAttribute(name) !== value) e.setAttribute(name, value);
    to.childNodes.forEach((c, n) => morph(e.childNodes[n], c));
  };
  const html = (part, text) => {
    let to = parsed.get(text);
    if (!to) {
      to = part.cloneNode(false);
      to.innerHTML = text;
      parsed.set(text, to);
    }
    if (same(part, to)) morph(part, to);
    else part.innerHTML = text;
  };
  const shown = new Map(); // a part -> its HTML on show
  const rings = new Map(); // a ring's canvas -> [its size, its calls]
  let loops = 0, scale = 1; // the window's size against its first
  const sized = (c, w, h) => {
    w = Math.max(1, Math.round(w * scale));
    h = Math.max(1, Math.round(h * scale));
    if (c.width != w) c.width = w;
    if (c.height != h) c.height = h;
  };
  const make = ([, kind, id, a, b]) => {
    if (kind == 'canvas') {
      if (!canvases.has(id)) canvases.set(id, document.createElement('canvas'));
      sized(canvases.get(id), a, b);
      if (id && !rings.has(id)) rings.set(id, [[a, b], []]);
    } else if (kind == 'size') {
      sized(canvases.get(id), a, b);
    } else if (kind == 'call') {
      // A canvas drawn from is drawn once, as the page draws its rings.
      if (id == 0 || !loops) ctx(id)[a](...b.map(value));
      if (id && !loops) rings.get(id)[1].push([0, kind, id, a, b]);
    } else if (kind == 'set') {
      if (id == 0 || !loops) ctx(id)[a] = value(b);
      if (id && !loops) rings.get(id)[1].push([0, kind, id, a, b]);
    } else if (kind == 'burst') {
      if (audio && audio.state == 'running') {
        if (playing) playing.stop();
        playing = audio.createBufferSource();
        playing.buffer = buffer(id);
        playing.connect(audio.destination);
        playing.start(audio.currentTime);
      }
    } else if (kind == 'html') {
      shown.set(id, a);
      html(document.getElementById(id), a);
    } else if (kind == 'class') {
      document.getElementById(id).setAttribute('class', a);
    }
  };
  rec.start.forEach(make);
  // The loop's first frame, which is whole: from its first paint to its
  // second, as the painter starts each paint by setting the transform.
  const paints = rec.loop.flatMap((c, n) => c[1] == 'call' && c[2] == 0 && c[3] == 'setTransform' ? [n] : []);
  const whole = rec.loop.slice(paints[0], paints[1]).filter(c => c[1] == 'call' || c[1] == 'set');
  const first = [innerWidth, innerHeight];
  addEventListener('resize', () => {
    scale = Math.min(innerWidth / first[0], innerHeight / first[1]);
    const main = rec.loop.find(c => c[1] == 'canvas' && c[2] == 0);
    sized(canvases.get(0), main[3], main[4]);
    for (const [id, [size, calls]] of rings) {
      // A new size clears the ring, as the page's rings are drawn again.
      const c = canvases.get(id);
      c.width = c.width;
      sized(c, ...size);
      for (const [, kind, , a, b] of calls)
        if (kind == 'call') ctx(id)[a](...b.map(value));
        else ctx(id)[a] = value(b);
    }
    for (const [, kind, , a, b] of whole)
      if (kind == 'call') ctx(0)[a](...b.map(value));
      else ctx(0)[a] = value(b);
    for (const [id, text] of shown) html(document.getElementById(id), text);
  });
  const origin = performance.now();
  // The soak polls the floor with the same script as the game's page (the
  // driver's calls cost the engine memory too): what that script reads.
  window.parry = { origin, bursts: [], burstCount: 0, reactions: [], held: 0 };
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
