// The page: wires the browser's side of the game (painting, the clock,
// input, sound, layout, the readout) to the game's wasm (web_main.cpp),
// and boots it.
import createGame from './parry.js';
import { Clock } from './clock.js';
import { FrameWatch } from './frame_watch.js';
import { listen } from './input.js';
import { Layout } from './layout.js';
import { Painter } from './painter.js';
import { Readout } from './readout.js';
import { Releases } from './releases.js';
import { Sound } from './sound.js';
import { Visibility } from './visibility.js';

const canvas = document.getElementById('parry');
const help = document.getElementById('help');
// The page's own script (the bundle's, see CMakeLists.txt): the build names
// it by its content, and the wasm it comes with (PARRY_WASM) too.
const script = import.meta.url;
// What the tests and tools follow: each frame painted, and each wake-up
// armed.
const watchers = { draw: new Set(), arm: new Set() };
// The wasm's module: its exports are in place by the time it boots.
const game = { locateFile: (file, folder) => folder + (file == 'parry.wasm' ? PARRY_WASM : file) };
let painter = null; // once booted
let visibility = null;

const frameWatch = new FrameWatch((frame, nowMs) => game._parry_shown(frame, nowMs));
const clock = new Clock(nowMs => {
  // A ratio change the page was not told of shows from the next tick on.
  if (layout.stale()) layout.fit();
  game._parry_wake(nowMs);
});
const sound = new Sound((beeps, sampleRate) => {
  const at = game._parry_burst(beeps, sampleRate) >> 1;
  return game.HEAP16.subarray(at, at + game._parry_burst_length());
});
const readout = new Readout(help);
// Where the help has a place, it says so there, and the game stays as it is.
const releases = new Releases(script, () => help.classList.add('newer'));
const layout = new Layout(canvas, help, resized => {
  if (!painter) return;
  if (resized) painter.forget();
  game._parry_set_fit(layout.ratio, layout.scale);
  readout.refit();
});

// What the game asks of the page (web_main.cpp's EM_JS calls).
const page = {
  boot(wasmRelease) {
    painter = new Painter(canvas);
    // A frame paints only what changed: a canvas whose pixels the browser
    // dropped (its GPU lost, say) is painted whole again once restored.
    canvas.addEventListener('contextrestored', () => {
      painter.forget(true);
      game._parry_redraw();
    });
    listen(canvas, (kind, x, y, button, stampMs) => game._parry_input(kind, x, y, button, stampMs),
           () => sound.unlock());
    const origin = performance.now();
    // The game's time is the page's less origin and held.
    Object.defineProperty(window, 'parry', {
      value: Object.freeze({
        origin, bursts: sound.bursts, reactions: readout.blows,
        get burstCount() { return sound.burstCount; },
        // The releases the page's script and its wasm were built as.
        release: Object.freeze({ script: PARRY_RELEASE, wasm: wasmRelease }),
        get held() { return visibility ? visibility.held : 0; },
        // The frames drawn, and the watches of their way to the screen.
        get frames() { return frameWatch.frames; },
        get watches() { return frameWatch.watches; },
        // on('draw', fn): fn(ops) after each frame is painted; on('arm', fn):
        // fn(dueMs) as each wake-up is armed. Returns what stops it.
        on(event, fn) {
          watchers[event].add(fn);
          return () => watchers[event].delete(fn);
        },
        // Paints the whole frame as it stands onto another canvas of the
        // same size.
        paintWhole(target) {
          const shown = painter;
          painter = new Painter(target);
          try { game._parry_redraw(); } finally { painter = shown; }
        }
      }),
      enumerable: true
    });
    game._parry_start(origin, layout.ratio, layout.scale);
    visibility = new Visibility(nowMs => {
      sound.stop();
      game._parry_hide(nowMs);
    }, nowMs => game._parry_show(nowMs));
    releases.whole();
  },
  draw(ops, bytes, watch) {
    painter.paint(ops, bytes, layout.scale);
    frameWatch.drawn(watch);
    for (const watcher of watchers.draw) watcher(ops);
  },
  arm(dueMs) {
    clock.arm(dueMs);
    for (const watcher of watchers.arm) watcher(dueMs);
  },
  burst(beeps, gameMs) {
    sound.burst(beeps, gameMs);
  },
  reactions(figures) {
    readout.take(figures);
  }
};

// Played offline once visited: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol != 'file:')
  navigator.serviceWorker.register('sw.js').catch(() => {});

// Laid out as soon as the script runs, before the game is ready, so nothing
// moves once it is. A resize, a rotation and the browser's zoom all fire
// resize.
layout.fit();
window.addEventListener('resize', () => layout.fit());

game.page = page;
createGame(game);
