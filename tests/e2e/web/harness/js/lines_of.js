const linesOf = e => {
  const range = document.createRange();
  range.selectNodeContents(e);
  let lines = 0, bottom = -Infinity;
  for (const b of Array.from(range.getClientRects()).filter(b => b.width > 0).sort((a, b) => a.top - b.top))
    if (b.top >= bottom - 1) { lines++; bottom = b.bottom; } else bottom = Math.max(bottom, b.bottom);
  return lines;
};
