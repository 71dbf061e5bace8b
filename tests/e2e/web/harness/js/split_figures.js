(() => {
  /*include lines_of.js*/
  const help = document.getElementById('help'), width = help.style.width;
  help.style.width = parseFloat(width) / 10 + 'px';
  try {
    return Array.from(document.querySelectorAll('#help .figure')).filter(f => linesOf(f) > 1)
      .map(f => f.textContent);
  } finally { help.style.width = width; }
})()
