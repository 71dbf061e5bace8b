(() => {
  const got = __t.take(%d), p = window.parry;
  got.blows = p.reactions.map(b => [b.blow, b.at, b.blocked]);
  got.bursts = p.bursts.slice(%d).map(b => b.at);
  got.held = p.held;
  got.now = performance.now();
  return got;
})()
