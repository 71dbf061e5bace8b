(() => {
  const shown = document.getElementById('parry'), whole = document.createElement('canvas');
  const check = window.__frames = { partial: 0, whole: 0, differ: [] };
  let again = false;
  window.parry.on('draw', ops => {
    if (again) return;
    if (ops[0] === 0 && ops[1] === 0 && ops[2] === 0) { check.whole++; return; }
    check.partial++;
    const w = shown.width, h = shown.height;
    whole.width = w; whole.height = h;
    again = true;
    try { window.parry.paintWhole(whole); } finally { again = false; }
    const a = new Uint32Array(shown.getContext('2d').getImageData(0, 0, w, h).data.buffer);
    const b = new Uint32Array(whole.getContext('2d').getImageData(0, 0, w, h).data.buffer);
    let n = 0, first = -1;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) { if (first < 0) first = i; n++; }
    if (n) check.differ.push({ frame: check.partial, pixels: n, x: first % w, y: Math.floor(first / w),
                               partial: a[first].toString(16), whole: b[first].toString(16) });
  });
})()
