(() => {
  const c = __t.canvas(), r = c.getBoundingClientRect(), root = document.documentElement;
  const help = document.getElementById('help'), h = help.getBoundingClientRect();
  return { vw: root.clientWidth, vh: root.clientHeight, scrollW: root.scrollWidth, scrollH: root.scrollHeight,
           help: getComputedStyle(help).display == 'none' ? null : [h.left, h.top, h.right, h.bottom] };
})()
