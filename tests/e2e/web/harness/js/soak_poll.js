(() => {
  const got = __t.take(%d), p = window.parry;
  got.blows = p.reactions.map(b => [b.blow, b.at, b.blocked]);
  // The page keeps only its latest bursts: those since the last poll.
  got.bursts = p.bursts.slice(Math.max(0, p.bursts.length - (p.burstCount - %d))).map(b => b.at);
  got.held = p.held;
  got.now = performance.now();
  return got;
})()
