// Paints the game's frames onto a 2D canvas: the drawing calls the wasm's
// WebCanvas collected for one frame (web_canvas.h), in one crossing.

// Faces with Cyrillic letters that every system has one of.
const FACES = '"DejaVu Sans", "Segoe UI", Tahoma, Arial, "Helvetica Neue", Helvetica, Roboto, "Noto Sans", sans-serif';
// The window's default font, as the desktop's is on a 96-dpi screen.
const DEFAULT_PIXELS = 12;

const text = new TextDecoder();
const colours = new Map(); // 0xRRGGBB -> its CSS text, made once

function colour(rgb) {
  let css = colours.get(rgb);
  if (!css) colours.set(rgb, css = '#' + (0x1000000 + rgb).toString(16).slice(1));
  return css;
}

function figurePath(ctx, figure, l, t, r, b) {
  if (figure == 0) {
    ctx.rect(l, t, r - l, b - t);
  } else {
    ctx.moveTo(r, (t + b) / 2);
    ctx.ellipse((l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2, 0, 0, 2 * Math.PI);
  }
}

// Dashes from a pen twice the outline's width, cut to the ring.
function dashes(ctx, figure, l, t, r, b, il, it, ir, ib, hollow, line, width, on, off) {
  ctx.beginPath();
  figurePath(ctx, figure, l, t, r, b);
  if (!hollow) figurePath(ctx, figure, il, it, ir, ib);
  ctx.clip('evenodd');
  ctx.strokeStyle = colour(line);
  ctx.lineWidth = 2 * width;
  ctx.lineCap = 'butt';
  ctx.setLineDash([on, off]);
  ctx.beginPath();
  figurePath(ctx, figure, l + width / 2, t + width / 2, r - width / 2, b - width / 2);
  ctx.stroke();
}

export class Painter {
  #ctx;
  #font = ''; // the context's font, as last set
  #ascents = new Map(); // font -> its ascent in pixels
  #rings = new Map(); // a dashed outline's numbers -> a canvas with it drawn
  #spare = []; // the canvases of the rings forgotten, to draw the next ones on

  constructor(canvas) {
    this.#ctx = canvas.getContext('2d', { alpha: false });
  }

  // The context lost its state: a new size resets it, its font too, and a
  // restored context (lost) starts afresh, as may the rings' canvases. Those
  // of a resize are kept for the rings of the next size, rather than made
  // anew at each resize for the engine to let go of.
  forget(lost = false) {
    this.#font = '';
    if (lost) this.#spare.length = 0;
    else for (const ring of this.#rings.values()) this.#spare.push(ring);
    this.#rings.clear();
  }

  // One frame: ops as WebCanvas lays them out, the captions' text and faces
  // in bytes (the wasm's memory), at scale device pixels per game pixel.
  paint(ops, bytes, scale) {
    const ctx = this.#ctx, count = ops.length;
    let i = 0;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    while (i < count) {
      const op = ops[i];
      if (op == 0) {
        ctx.fillStyle = colour(ops[i + 5]);
        ctx.fillRect(ops[i + 1], ops[i + 2], ops[i + 3] - ops[i + 1], ops[i + 4] - ops[i + 2]);
        i += 6;
      } else if (op == 1) {
        this.#shape(ops, i + 1);
        i += 16;
      } else {
        this.#caption(ops, i + 1, bytes, scale);
        i += 12;
      }
    }
  }

  // A shape: the fill over the inside, the outline over the ring between the
  // bounds and the inside. A solid outline under a fill is painted as the
  // whole figure first, so the fill's soft edge blends into it, not into
  // what lies beneath.
  #shape(o, i) {
    const ctx = this.#ctx;
    const figure = o[i], l = o[i + 1], t = o[i + 2], r = o[i + 3], b = o[i + 4];
    const il = o[i + 5], it = o[i + 6], ir = o[i + 7], ib = o[i + 8];
    const fill = o[i + 9], line = o[i + 10], width = o[i + 11], dashed = o[i + 12];
    const hollow = ir <= il || ib <= it;
    if (line >= 0 && !dashed && fill >= 0) {
      ctx.fillStyle = colour(line);
      ctx.beginPath();
      figurePath(ctx, figure, l, t, r, b);
      ctx.fill();
    }
    if (fill >= 0) {
      ctx.fillStyle = colour(fill);
      ctx.beginPath();
      figurePath(ctx, figure, il, it, ir, ib);
      ctx.fill();
    }
    if (line < 0 || (!dashed && fill >= 0)) return;
    if (!dashed) {
      // The ring between the bounds and the inside.
      ctx.beginPath();
      figurePath(ctx, figure, l, t, r, b);
      if (!hollow) figurePath(ctx, figure, il, it, ir, ib);
      ctx.fillStyle = colour(line);
      ctx.fill('evenodd');
      return;
    }
    // Dashing a figure's outline costs a good part of a frame
    // (docs/notes/page-ticks.md): the dashed ring is drawn once for its
    // place and size, and copied from then on, pixel for pixel, as its
    // corner lies on a whole pixel.
    const key = [figure, l, t, r, b, il, it, ir, ib, line, width, o[i + 13], o[i + 14]].join();
    let ring = this.#rings.get(key);
    if (!ring) {
      // Setting its size clears a spare canvas and its context's state.
      ring = this.#spare.pop() || document.createElement('canvas');
      ring.width = Math.max(1, r - l);
      ring.height = Math.max(1, b - t);
      dashes(ring.getContext('2d'), figure, 0, 0, r - l, b - t, il - l, it - t, ir - l, ib - t, hollow, line,
             width, o[i + 13], o[i + 14]);
      this.#rings.set(key, ring);
    }
    ctx.drawImage(ring, l, t);
  }

  // A caption from the back's top-left, cut to the back.
  #caption(o, i, bytes, scale) {
    const ctx = this.#ctx;
    const l = o[i], t = o[i + 1], r = o[i + 2], b = o[i + 3];
    const string = (at, length) => text.decode(bytes.subarray(at, at + length));
    const named = o[i + 7] > 0;
    const face = named ? '"' + string(o[i + 6], o[i + 7]) + '", ' : '';
    const pixels = (named ? o[i + 8] : DEFAULT_PIXELS) * scale;
    // The font is set outside save() and restore(), which would undo it,
    // and only when it changes: the context parses it again on each setting.
    const font = (named ? o[i + 9] : 400) + ' ' + pixels + 'px ' + face + FACES;
    if (font != this.#font) {
      ctx.font = this.#font = font;
      // The line's top at the back's top, as the desktop aligns it: the
      // font's ascent above the baseline, accents over capitals included.
      ctx.textAlign = 'left';
      ctx.textBaseline = 'alphabetic';
      if (this.#ascent(font) === undefined) ctx.textBaseline = 'top';
    }
    const ascent = this.#ascents.get(font);
    ctx.save();
    ctx.beginPath();
    ctx.rect(l, t, r - l, b - t);
    ctx.clip();
    ctx.fillStyle = colour(o[i + 10]);
    ctx.fillText(string(o[i + 4], o[i + 5]), l, ascent === undefined ? t : t + ascent);
    ctx.restore();
  }

  // The ascent of the context's font, which is the font's and not the
  // text's: measured once per font, as measuring lays the text out again.
  #ascent(font) {
    if (!this.#ascents.has(font)) this.#ascents.set(font, this.#ctx.measureText('Ж').fontBoundingBoxAscent);
    return this.#ascents.get(font);
  }
}
