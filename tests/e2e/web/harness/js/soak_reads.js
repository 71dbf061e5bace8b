(() => {
  const c = document.getElementById('parry'), g = c.getContext('2d');
  let n = 0;
  const poll = () => {
    g.getImageData(5, 5, 1, 1);
    if (++n % 25 === 0) g.getImageData(0, 0, c.width, c.height);
    setTimeout(poll, 4);
  };
  poll();
})()
