const c = document.getElementById('parry'), r = devicePixelRatio;
const w = Math.floor(Math.min(innerWidth, innerHeight * 335 / 239) * r);
c.width = w; c.height = Math.ceil(w * 239 / 335);
c.style.width = (c.width / r) + 'px'; c.style.height = (c.height / r) + 'px';
const g = c.getContext('2d'), k = w / 335;
function draw(text) {
  g.fillStyle = '#0000c0'; g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#ffffff'; g.font = (18 * k) + 'px "DejaVu Sans", sans-serif'; g.textBaseline = 'top';
  g.fillText(text, 16 * k, 8 * k);
}
draw('ДОБРЫЙ ОН');
const origin = performance.now();
window.parry = { origin, bursts: [] };
let due = origin, count = 0;
function tick() {
  due += 1000; count = count === 20 ? 1 : count + 1;
  draw(String(count));
  setTimeout(tick, due + 1000 - performance.now());
}
setTimeout(tick, due + 1000 - performance.now());
