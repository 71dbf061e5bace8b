(selector => {
  /*include lines_of.js*/
  const e = document.querySelector(selector), help = document.getElementById('help');
  if (!e || !e.textContent.trim()) return null;
  const r = e.getBoundingClientRect(), c = document.getElementById('parry').getBoundingClientRect();
  const inside = (a, b) => a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.right + 0.5 && a.bottom <= b.bottom + 0.5;
  let cut = null;
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement)
    if (getComputedStyle(p).overflow !== 'visible' && !inside(r, p.getBoundingClientRect())) cut = p.id || p.tagName;
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return { place: help.className.split(' ').filter(k => ['beside', 'below', 'line'].includes(k)).join(),
           text: e.textContent, px: parseFloat(getComputedStyle(e).fontSize), lines: linesOf(e),
           shown: e.checkVisibility ? e.checkVisibility({ visibilityProperty: true }) : getComputedStyle(e).visibility === 'visible',
           inViewport: inside(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }),
           onGame: r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top,
           cut, seen: !!hit && (hit === e || e.contains(hit)) };
})(%s)
