(() => {
  const help = document.getElementById('help'), note = document.getElementById('newer');
  const n = note.getBoundingClientRect(), c = __t.canvas().getBoundingClientRect();
  return { page: document.querySelector('script[defer]').src.split('/').pop(),
           script: window.parry.release.script, wasm: window.parry.release.wasm,
           newer: getComputedStyle(help).display != 'none' && getComputedStyle(note).visibility == 'visible',
           note: [n.left, n.top, n.right, n.bottom], game: [c.left, c.top, c.right, c.bottom],
           cut: note.scrollWidth > note.clientWidth || note.scrollHeight > note.clientHeight,
           view: [innerWidth, innerHeight] };
})()
