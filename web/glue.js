// The page's glue between the browser and the game's wasm (web_main.cpp):
// the canvas, the clock's wake-ups, input and sound. Appended to parry.js.

// Faces with Cyrillic letters that every system has one of.
var parryFaces = '"DejaVu Sans", "Segoe UI", Tahoma, Arial, "Helvetica Neue", Helvetica, Roboto, "Noto Sans", sans-serif';
// The window's default font, as the desktop's is on a 96-dpi screen.
var parryDefaultPixels = 12;
var parryCanvas = null;
var parryContext = null;
var parryHelp = null;
var parryRatio = 1; // devicePixelRatio, as laid out
var parryScale = 1; // device pixels per pixel of the game's 335 × 239
var parryQuery = null; // matches while the ratio stays as laid out
var parryTimer = 0;
var parryDueAt = -1; // performance-clock ms of the armed wake-up
var parryArmed = 0; // counts the arms: a turn waited for an older one is dropped
var parryTurn = null; // a MessageChannel, for a turn of the task loop
var parryOrigin = 0;
var parryHeld = 0; // ms the page was hidden, the game's clock stopped
var parryHiddenAt = -1; // performance-clock ms the page was hidden at
var parryAscents = {}; // font -> its ascent in pixels
var parryFont = ''; // the context's font, as last set
var parryBursts = [];
var parryAudio = null;
var parryBurstBuffers = {};
var parryPlaying = null;
var parryText = typeof TextDecoder != 'undefined' ? new TextDecoder() : null;
var parryFrames = 0; // frames drawn
var parryFrameWatched = false; // a frame's way to the screen is being watched
var parryAfterFrame = null; // a MessageChannel, for the task after a frame
var parryFigures = null; // the reactions' latest figures, for after the frame
var parryReactionList = []; // the round's blows, as published

var parryColours = {}; // 0xRRGGBB -> its CSS text, made once
var parryRings = {}; // a dashed outline's numbers -> a canvas with it drawn

function parryColour(rgb) {
  return parryColours[rgb] || (parryColours[rgb] = '#' + (0x1000000 + rgb).toString(16).slice(1));
}

function parryString(address, length) {
  return parryText.decode(HEAPU8.subarray(address, address + length));
}

function parryFigure(ctx, figure, l, t, r, b) {
  if (figure == 0) {
    ctx.rect(l, t, r - l, b - t);
  } else {
    ctx.moveTo(r, (t + b) / 2);
    ctx.ellipse((l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2, 0, 0, 2 * Math.PI);
  }
}

// Paints one frame: the calls WebCanvas collected (web_canvas.h).
function parryDraw(address, count) {
  var ctx = parryContext;
  var o = HEAPF64.subarray(address >> 3, (address >> 3) + count);
  var i = 0;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  while (i < count) {
    var op = o[i];
    if (op == 0) {
      ctx.fillStyle = parryColour(o[i + 5]);
      ctx.fillRect(o[i + 1], o[i + 2], o[i + 3] - o[i + 1], o[i + 4] - o[i + 2]);
      i += 6;
    } else if (op == 1) {
      parryShape(ctx, o, i + 1);
      i += 16;
    } else {
      parryCaption(ctx, o, i + 1);
      i += 12;
    }
  }
  parryFrames++;
  parryWatchFrame();
}

// When a frame reached the screen, as near as the page can know. No browser
// tells a page when a canvas frame was shown; what a page can see is each
// rendering update (its animation frame callbacks, then paint, then the
// frame handed on) and the task after it. Measured against the X server's
// damage on the window (bench/reaction_bench.py, 32 presses in each engine,
// the thread busy across a third of the targets and a third of the presses),
// the closest is the task after the update that drew the frame in Chromium
// (a median 2.9 ms before the screen; the drawing itself 6.7 ms, the
// callback's timestamp, the frame's start, 11 ms). Firefox and WebKit hand
// the frame on to their compositor and show it two updates later: there the
// task after the third update comes closest (Firefox 0.5 ms before, WebKit
// 5 ms after; the task after the first, 17 and 25 ms before). The engines
// tell themselves apart by navigator.vendor; any other is taken for one of
// the two latter.
var parryUpdatesToScreen = navigator.vendor == 'Google Inc.' ? 1 : 3;
var parryFrameWatched = false; // a watch waits for its first update

// Each frame drawn is watched from the first update after it; frames drawn
// within one update share its watch.
function parryWatchFrame() {
  if (parryFrameWatched) return;
  parryFrameWatched = true;
  requestAnimationFrame(function () {
    parryFrameWatched = false;
    var frames = parryFrames, left = parryUpdatesToScreen - 1;
    var next = function () {
      if (left-- > 0) requestAnimationFrame(next);
      else parryAfterFrame.port2.postMessage(frames);
    };
    next();
  });
}

function parryFrameShown(frames) {
  _parry_shown(frames, performance.now());
  if (parryFigures) parryShowReactions();
}

// The readout's figures (web_main.cpp's GluePage::reactions), kept for the
// task after the frame: the DOM changes once the game's frame is drawn.
function parryReactions(address, count) {
  parryFigures = Array.from(HEAPF64.subarray(address >> 3, (address >> 3) + count));
  var list = parryReactionList, f = parryFigures, num = function (v) { return isNaN(v) ? null : v; };
  list.length = 0;
  for (var i = 4; i + 6 <= f.length; i += 6)
    list.push(Object.freeze({ blow: parryBlowNames[f[i]], at: f[i + 1], blocked: f[i + 2] == 1, ms: num(f[i + 3]),
                              shownAt: num(f[i + 4]), pressedAt: num(f[i + 5]) }));
  parryWatchFrame();
}

var parryBlowNames = ['left punch', 'right punch', 'low kick', 'high kick'];
var parryMarksMs = 600; // the picture's scale: 0 to this many ms
var parrySvg = 'http://www.w3.org/2000/svg';

function parryMs(v) { return Math.round(v) + '\u00a0ms'; } // the figure and its unit on one line

// The readout beside the game: during a round, each blow so far; at its end,
// the round's median and best, and the best since the page was opened, said
// once to a screen reader (through #said, which no layout hides). The
// picture marks each block on a scale of 0 to 600 ms, and a hit in red past
// its end.
function parryShowReactions() {
  var f = parryFigures;
  parryFigures = null;
  var over = f[0] == 1, median = f[1], best = f[2], ever = f[3];
  var words = [], marks = document.getElementById('marks');
  while (marks.firstChild) marks.removeChild(marks.firstChild);
  var mark = function (name, attrs) {
    var e = document.createElementNS(parrySvg, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    marks.appendChild(e);
  };
  var width = marks.clientWidth || 200, x = function (ms) { return Math.min(ms, parryMarksMs) / parryMarksMs * (width - 14) + 4; };
  mark('line', { x1: 0, y1: 7, x2: width - 8, y2: 7 });
  for (var t = 0; t <= parryMarksMs; t += 100) mark('line', { x1: x(t), y1: 4, x2: x(t), y2: 10 });
  var blocked = false;
  for (var i = 4; i + 6 <= f.length; i += 6) {
    var ms = f[i + 3];
    if (f[i + 2] != 1) {
      words.push('hit');
      mark('rect', { 'class': 'hit', x: width - 5, y: 3, width: 5, height: 8 });
    } else {
      blocked = true;
      words.push(isNaN(ms) ? 'blocked' : ms < 0 ? 'early' : String(Math.round(ms)));
      if (ms >= 0) mark('circle', { 'class': 'block', cx: x(ms), cy: 7, r: 3.5 });
    }
  }
  if (over && !isNaN(median)) mark('line', { 'class': 'median', x1: x(median), y1: 0, x2: x(median), y2: 14 });
  if (blocked) parryHelp.classList.add('blocked');
  document.querySelector('#blows span').textContent = words.length ? 'This round: ' + words.join(' \u00b7 ') : '';
  var reactions = document.getElementById('reactions');
  var summary = document.querySelector('#summary span');
  if (over) {
    summary.textContent = isNaN(median)
      ? 'Round over: no blow blocked in time.' + (isNaN(ever) ? '' : ' Best so far ' + parryMs(ever) + '.')
      : 'Round over: median ' + parryMs(median) + ', best ' + parryMs(best) + '. Best so far ' + parryMs(ever) + '.';
    reactions.className = 'over';
    document.getElementById('said').textContent = summary.textContent;
  } else {
    summary.textContent = '';
    document.getElementById('said').textContent = '';
    reactions.className = '';
  }
}

// A shape: the fill over the inside, the outline over the ring between the
// bounds and the inside. A solid outline under a fill is painted as the whole
// figure first, so the fill's soft edge blends into it, not into what lies
// beneath.
function parryShape(ctx, o, i) {
  var figure = o[i], l = o[i + 1], t = o[i + 2], r = o[i + 3], b = o[i + 4];
  var il = o[i + 5], it = o[i + 6], ir = o[i + 7], ib = o[i + 8];
  var fill = o[i + 9], line = o[i + 10], width = o[i + 11], dashed = o[i + 12];
  var hollow = ir <= il || ib <= it;
  if (line >= 0 && !dashed && fill >= 0) {
    ctx.fillStyle = parryColour(line);
    ctx.beginPath();
    parryFigure(ctx, figure, l, t, r, b);
    ctx.fill();
  }
  if (fill >= 0) {
    ctx.fillStyle = parryColour(fill);
    ctx.beginPath();
    parryFigure(ctx, figure, il, it, ir, ib);
    ctx.fill();
  }
  if (line < 0 || (!dashed && fill >= 0)) return;
  if (!dashed) {
    // The ring between the bounds and the inside.
    ctx.beginPath();
    parryFigure(ctx, figure, l, t, r, b);
    if (!hollow) parryFigure(ctx, figure, il, it, ir, ib);
    ctx.fillStyle = parryColour(line);
    ctx.fill('evenodd');
    return;
  }
  // Dashing a figure's outline costs a third of a millisecond and more, a
  // good part of a frame: the dashed ring is drawn once for its place and
  // size, and copied from then on, pixel for pixel, as its corner lies on a
  // whole pixel.
  var key = [figure, l, t, r, b, il, it, ir, ib, line, width, o[i + 13], o[i + 14]].join();
  var ring = parryRings[key];
  if (!ring) {
    ring = parryRings[key] = document.createElement('canvas');
    ring.width = Math.max(1, r - l);
    ring.height = Math.max(1, b - t);
    parryDashes(ring.getContext('2d'), figure, 0, 0, r - l, b - t, il - l, it - t, ir - l, ib - t, hollow, line,
                width, o[i + 13], o[i + 14]);
  }
  ctx.drawImage(ring, l, t);
}

// Dashes from a pen twice the outline's width, cut to the ring.
function parryDashes(ctx, figure, l, t, r, b, il, it, ir, ib, hollow, line, width, on, off) {
  ctx.beginPath();
  parryFigure(ctx, figure, l, t, r, b);
  if (!hollow) parryFigure(ctx, figure, il, it, ir, ib);
  ctx.clip('evenodd');
  ctx.strokeStyle = parryColour(line);
  ctx.lineWidth = 2 * width;
  ctx.lineCap = 'butt';
  ctx.setLineDash([on, off]);
  ctx.beginPath();
  parryFigure(ctx, figure, l + width / 2, t + width / 2, r - width / 2, b - width / 2);
  ctx.stroke();
}

// The ascent of the context's font, which is the font's and not the text's:
// measured once per font, as measuring lays the text out again.
function parryAscent(ctx, font) {
  if (!(font in parryAscents)) parryAscents[font] = ctx.measureText('Ж').fontBoundingBoxAscent;
  return parryAscents[font];
}

// A caption from the back's top-left, cut to the back.
function parryCaption(ctx, o, i) {
  var l = o[i], t = o[i + 1], r = o[i + 2], b = o[i + 3];
  var text = parryString(o[i + 4], o[i + 5]);
  var face = o[i + 7] > 0 ? '"' + parryString(o[i + 6], o[i + 7]) + '", ' : '';
  var pixels = (o[i + 7] > 0 ? o[i + 8] : parryDefaultPixels) * parryScale;
  // The font is set outside save() and restore(), which would undo it, and
  // only when it changes: the context parses it again on each setting.
  var font = (o[i + 7] > 0 ? o[i + 9] : 400) + ' ' + pixels + 'px ' + face + parryFaces;
  if (font != parryFont) {
    ctx.font = parryFont = font;
    // The line's top at the back's top, as the desktop aligns it: the
    // font's ascent above the baseline, accents over capitals included.
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    if (parryAscent(ctx, font) === undefined) ctx.textBaseline = 'top';
  }
  var ascent = parryAscents[font];
  ctx.save();
  ctx.beginPath();
  ctx.rect(l, t, r - l, b - t);
  ctx.clip();
  ctx.fillStyle = parryColour(o[i + 10]);
  ctx.fillText(text, l, ascent === undefined ? t : t + ascent);
  ctx.restore();
}

// The next tick's wake-up at dueMs on the page's clock; below 0: none. The
// delay is taken now, as the timer is set, after the frame was drawn.
// A timer wakes a millisecond or two late as often as not, so it is set
// parryLeadMs early, and parryWake waits out the rest in turns of the task
// loop, which unlike a timer set from a timer are not held to 4 ms and come
// within a few hundredths of a millisecond.
var parryLeadMs = 2;

function parryArm(dueMs) {
  clearTimeout(parryTimer);
  parryTimer = 0;
  parryArmed++;
  parryDueAt = dueMs;
  if (dueMs < 0) return;
  parryTimer = setTimeout(parryTimed, Math.max(0, dueMs - parryLeadMs - performance.now()));
}

// A timer that fires past its due time was held by a busy thread, and a press
// made meanwhile may still be on its way: WebKit runs the overdue timer
// before queued input, and offers no isInputPending to ask. So a late wake
// first gives the task loop one turn, in which queued input is handled (and
// judged by its own stamp); the tick still falls at its due time. A wake
// held for more than a frame waits parryHeldGraceMs more from then: WebKit
// hands the page a press held meanwhile 9 to 19 ms after the thread comes
// free, as its own process passes input on one event at a time. On time,
// the timer wakes as before.
var parryHeldMs = 16;
var parryHeldGraceMs = 50;
var parryHeldFor = -1; // the due time whose wake was found held
var parryHeldUntil = 0;

function parryTimed() {
  parryTimer = 0;
  var now = performance.now();
  if (now <= parryDueAt) {
    parryWake();
    return;
  }
  if (now > parryDueAt + parryHeldMs && parryHeldFor !== parryDueAt) {
    parryHeldFor = parryDueAt;
    parryHeldUntil = now + parryHeldGraceMs;
  }
  if (parryHeldFor === parryDueAt && now < parryHeldUntil)
    parryTimer = setTimeout(parryTimed, parryHeldUntil - now);
  else
    parryTurn.port2.postMessage(parryArmed);
}

// No tick before its due time. Input the player made before the tick is
// handled before it: while the browser holds input for the page, the tick
// waits a turn (at most 100 ms).
function parryWake() {
  parryTimer = 0;
  var now = performance.now();
  var scheduling = navigator.scheduling;
  if (now < parryDueAt || (scheduling && scheduling.isInputPending && scheduling.isInputPending() &&
                           now < parryDueAt + 100)) {
    parryTurn.port2.postMessage(parryArmed);
    return;
  }
  // A ratio change the page was not told of shows from the next tick on.
  if ((window.devicePixelRatio || 1) != parryRatio) parryLayout();
  _parry_wake(now);
}

function parryBurst(beeps, gameMs) {
  var burst = { at: gameMs, audioAt: null, beeps: beeps };
  var audio = parryAudio;
  if (audio && audio.state == 'running' && beeps > 0) {
    var buffer = parryBurstBuffers[beeps];
    if (!buffer) {
      var samples = HEAP16.subarray(_parry_burst(beeps, audio.sampleRate) >> 1);
      var length = _parry_burst_length();
      buffer = audio.createBuffer(1, length, audio.sampleRate);
      var channel = buffer.getChannelData(0);
      for (var n = 0; n < length; n++) channel[n] = samples[n] / 32768;
      parryBurstBuffers[beeps] = buffer;
    }
    // A new burst replaces the one still sounding.
    if (parryPlaying) parryPlaying.stop();
    var source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    var when = audio.currentTime;
    source.start(when);
    parryPlaying = source;
    // The output stamp pairs a sample leaving for the speaker with the page's
    // clock, so it can lie no later than now (to the clock's whole-ms grain).
    // WebKit's runs ahead by the audio clock's own time: such a stamp is not
    // used, and the burst, which starts at the next sample rendered, is
    // placed by the context's latencies from now.
    var now = performance.now();
    var stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    burst.audioAt = stamp && stamp.performanceTime > 0 && stamp.performanceTime <= now + 1
      ? stamp.performanceTime + (when - stamp.contextTime) * 1000
      : now + ((audio.baseLatency || 0) + (audio.outputLatency || 0)) * 1000;
  }
  parryBursts.push(Object.freeze(burst));
}

// Browsers sound nothing before a gesture: the audio starts at the first
// press anywhere on the page, and the game plays silently until then.
function parryUnlockAudio() {
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!parryAudio && Context) parryAudio = new Context();
  if (parryAudio && parryAudio.state == 'suspended') parryAudio.resume();
}

// The game fills the largest box of its own shape that fits the viewport,
// drawn at the screen's own device pixels: the backing store is the box's
// size in device pixels, and the canvas's box exactly that many device pixels
// wide and high, with its corner on a device pixel, so the browser never
// resamples it. The two lines of help go below the game, or beside it, when
// that leaves the game at least 90 % of the size it would have alone;
// otherwise they are left out. Laid out again, and drawn again, whenever the
// viewport or the ratio changes (a resize, a rotation, the browser's zoom,
// another screen).
var parryGap = 16; // CSS pixels between the game and the help

function parryLayout() {
  var ratio = window.devicePixelRatio || 1;
  var root = document.documentElement;
  var vw = root.clientWidth, vh = root.clientHeight;
  var help = parryHelp;
  // The backing store's width for a box of w × h CSS pixels; its height
  // follows from the game's shape.
  var fit = function (w, h) {
    return Math.max(1, Math.min(Math.floor(w * ratio + 1e-6), Math.floor(Math.floor(h * ratio + 1e-6) * 335 / 239)));
  };
  var alone = fit(vw, vh);
  // The help measured where nothing narrows it: shrunk to fit its lines.
  var style = help.style;
  style.display = '';
  style.left = style.top = style.width = '';
  var place = function (where) {
    help.classList.remove('below', 'beside');
    help.classList.add(where);
  };
  place('below');
  // (offsetWidth rounds, and a hair too narrow wraps a line)
  style.width = Math.min(Math.ceil(help.getBoundingClientRect().width), vw - 2 * parryGap) + 'px';
  var belowHeight = help.offsetHeight, belowWidth = help.offsetWidth;
  var below = fit(vw, vh - belowHeight - 2 * parryGap);
  place('beside');
  style.width = '';
  var besideHeight = help.offsetHeight, besideWidth = help.offsetWidth;
  var beside = besideHeight <= vh - 2 * parryGap ? fit(vw - besideWidth - 2 * parryGap, vh) : 0;
  var where = below >= beside ? 'below' : 'beside';
  var width = Math.max(below, beside);
  if (width < 0.9 * alone) {
    where = 'none';
    width = alone;
  }
  var height = Math.ceil(239 * (width / 335) - 1e-9);
  var w = width / ratio, h = height / ratio;
  // The group of game and help, centred; the canvas's corner on a device pixel.
  var snap = function (css) { return Math.floor(css * ratio) / ratio; };
  var left, top;
  if (where == 'below') {
    place('below');
    style.width = belowWidth + 'px';
    top = snap((vh - h - parryGap - belowHeight) / 2);
    left = snap((vw - w) / 2);
    style.left = (vw - belowWidth) / 2 + 'px';
    style.top = top + h + parryGap + 'px';
  } else if (where == 'beside') {
    left = snap((vw - w - parryGap - besideWidth) / 2);
    top = snap((vh - h) / 2);
    style.left = left + w + parryGap + 'px';
    style.top = (vh - besideHeight) / 2 + 'px';
  } else {
    style.display = 'none';
    left = snap((vw - w) / 2);
    top = snap((vh - h) / 2);
  }
  var canvas = parryCanvas;
  // A new size resets the context, its font too.
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
    parryFont = '';
    parryRings = {};
  }
  canvas.style.width = w + 'px';
  canvas.style.height = h + 'px';
  canvas.style.left = left + 'px';
  canvas.style.top = top + 'px';
  parryRatio = ratio;
  parryScale = width / 335;
  if (parryOrigin) _parry_set_fit(parryRatio, parryScale);
  if (parryQuery) parryQuery.removeEventListener('change', parryLayout);
  parryQuery = matchMedia('(resolution: ' + ratio + 'dppx)');
  parryQuery.addEventListener('change', parryLayout);
  document.body.className = 'fitted';
}

// Hidden (another tab, a minimised window, a locked phone), the game's clock
// stops and a burst that is sounding stops with it; shown again, the game
// goes on from the moment it stopped.
function parryVisibility() {
  var now = performance.now();
  if (document.visibilityState == 'hidden') {
    if (parryHiddenAt >= 0) return;
    parryHiddenAt = now;
    if (parryPlaying) parryPlaying.stop();
    parryPlaying = null;
    _parry_hide(now);
  } else if (parryHiddenAt >= 0) {
    parryHeld += now - parryHiddenAt;
    parryHiddenAt = -1;
    _parry_show(now);
  }
}

function parryBoot() {
  parryContext = parryCanvas.getContext('2d', { alpha: false });
  // A frame paints only what changed: a canvas whose pixels the browser
  // dropped (its GPU lost, say) is painted whole again once restored.
  parryCanvas.addEventListener('contextrestored', function () {
    parryFont = '';
    _parry_redraw();
  });
  var canvas = parryCanvas;
  var at = function (e) {
    var box = canvas.getBoundingClientRect();
    return [e.clientX - box.left, e.clientY - box.top];
  };
  var lastTap = null;
  var pointer = function (kind) {
    return function (e) {
      if (!e.isPrimary && e.pointerType != 'mouse') return;
      var p = at(e);
      e.preventDefault();
      if (kind == 0) {
        if (canvas.setPointerCapture) canvas.setPointerCapture(e.pointerId);
        parryUnlockAudio();
      }
      _parry_input(kind, p[0], p[1], e.button, e.timeStamp);
      // A second tap close by within half a second is a double-click.
      if (kind == 0 && e.pointerType == 'touch') {
        if (lastTap && e.timeStamp - lastTap.t < 500 && Math.abs(p[0] - lastTap.x) < 10 && Math.abs(p[1] - lastTap.y) < 10) {
          _parry_input(2, p[0], p[1], 0, e.timeStamp);
          lastTap = null;
        } else {
          lastTap = { t: e.timeStamp, x: p[0], y: p[1] };
        }
      }
    };
  };
  var lastType = 'mouse';
  canvas.addEventListener('pointerdown', function (e) { lastType = e.pointerType; });
  canvas.addEventListener('pointerdown', pointer(0));
  canvas.addEventListener('pointerup', pointer(1));
  canvas.addEventListener('dblclick', function (e) {
    e.preventDefault();
    if (lastType == 'touch') return; // taps make their own double-click
    var p = at(e);
    _parry_input(2, p[0], p[1], 0, e.timeStamp);
  });
  // No selection, focus ring or middle-button scrolling from the mouse.
  canvas.addEventListener('mousedown', function (e) { e.preventDefault(); });
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  canvas.addEventListener('wheel', function (e) { e.preventDefault(); }, { passive: false });
  canvas.addEventListener('touchstart', function (e) { e.preventDefault(); }, { passive: false });
  // A touch grants the page sound only when the finger lifts.
  ['pointerdown', 'pointerup', 'touchend', 'keydown'].forEach(function (type) {
    document.addEventListener(type, parryUnlockAudio, true);
  });

  parryTurn = new MessageChannel();
  parryTurn.port1.onmessage = function (e) {
    if (e.data === parryArmed) parryWake();
  };
  parryAfterFrame = new MessageChannel();
  parryAfterFrame.port1.onmessage = function (e) { parryFrameShown(e.data); };
  parryOrigin = performance.now();
  // The game's time is the page's less origin and held.
  Object.defineProperty(window, 'parry', {
    value: Object.freeze({ origin: parryOrigin, bursts: parryBursts, reactions: parryReactionList,
                           get held() { return parryHeld; } }),
    enumerable: true
  });
  _parry_start(parryOrigin, parryRatio, parryScale);
  // A page opened behind another starts held.
  document.addEventListener('visibilitychange', parryVisibility);
  parryVisibility();
}

// Played offline once visited: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol != 'file:')
  navigator.serviceWorker.register('sw.js').catch(function () {});

// Laid out as soon as the script runs, before the game is ready, so nothing
// moves once it is. A resize, a rotation and the browser's zoom all fire
// resize.
parryCanvas = document.getElementById('parry');
parryHelp = document.getElementById('help');
parryLayout();
window.addEventListener('resize', parryLayout);
