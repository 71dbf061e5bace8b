(() => {
  // args: what the soak has taken, and how many bursts it has.
  const got = __t.take(args[0]), p = window.parry;
  got.blows = p.reactions.map(b => [b.blow, b.at, b.blocked]);
  // The page keeps only its latest bursts: those since the last poll.
  got.bursts = p.bursts.slice(Math.max(0, p.bursts.length - (p.burstCount - args[1]))).map(b => b.at);
  got.held = p.held;
  got.now = performance.now();
  return got;
})()
