// The worker of stress_calls.js: posts the page thread's call mark.
onmessage = ({ data: { mark, names } }) => {
  let n = 0;
  setInterval(() => {
    fetch('/stress-calls', { method: 'POST', body: JSON.stringify({ n: ++n, in: names[Atomics.load(mark, 0)] }) })
      .catch(() => {});
  }, 250);
};
