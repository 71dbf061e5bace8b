// The player's presses on the canvas, each with the moment it was made
// (event.timeStamp, on the page's clock): input(kind, x, y, button, stampMs)
// with kind 0 a press, 1 a release, 2 a double-click, x and y in CSS pixels
// of the canvas, and the browser's button number. A press also calls
// unlock(), as the audio may start only at a gesture.
const PRESS = 0, RELEASE = 1, DOUBLE_CLICK = 2;
// A second tap within this many ms and CSS pixels of the first is a
// double-click.
const TAP_MS = 500;
const TAP_PIXELS = 10;

export function listen(canvas, input, unlock) {
  const at = e => {
    const box = canvas.getBoundingClientRect();
    return [e.clientX - box.left, e.clientY - box.top];
  };
  let lastTap = null;
  const pointer = kind => e => {
    if (!e.isPrimary && e.pointerType != 'mouse') return;
    const [x, y] = at(e);
    e.preventDefault();
    if (kind == PRESS) {
      if (canvas.setPointerCapture) canvas.setPointerCapture(e.pointerId);
      unlock();
    }
    input(kind, x, y, e.button, e.timeStamp);
    if (kind == PRESS && e.pointerType == 'touch') {
      if (lastTap && e.timeStamp - lastTap.t < TAP_MS && Math.abs(x - lastTap.x) < TAP_PIXELS &&
          Math.abs(y - lastTap.y) < TAP_PIXELS) {
        input(DOUBLE_CLICK, x, y, 0, e.timeStamp);
        lastTap = null;
      } else {
        lastTap = { t: e.timeStamp, x, y };
      }
    }
  };
  let lastType = 'mouse';
  canvas.addEventListener('pointerdown', e => { lastType = e.pointerType; });
  canvas.addEventListener('pointerdown', pointer(PRESS));
  canvas.addEventListener('pointerup', pointer(RELEASE));
  canvas.addEventListener('dblclick', e => {
    e.preventDefault();
    if (lastType == 'touch') return; // taps make their own double-click
    const [x, y] = at(e);
    input(DOUBLE_CLICK, x, y, 0, e.timeStamp);
  });
  // No selection, focus ring or middle-button scrolling from the mouse.
  const refuse = e => e.preventDefault();
  canvas.addEventListener('mousedown', refuse);
  canvas.addEventListener('contextmenu', refuse);
  canvas.addEventListener('wheel', refuse, { passive: false });
  canvas.addEventListener('touchstart', refuse, { passive: false });
  // A touch grants the page sound only when the finger lifts.
  for (const type of ['pointerdown', 'pointerup', 'touchend', 'keydown'])
    document.addEventListener(type, unlock, true);
}
