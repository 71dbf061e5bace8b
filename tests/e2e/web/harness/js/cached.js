(async () => {
  const out = {};
  for (const name of await caches.keys())
    out[name] = (await (await caches.open(name)).keys()).map(r => new URL(r.url).pathname.slice(1) || './').sort();
  return out;
})()
