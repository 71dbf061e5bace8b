navigator.serviceWorker.getRegistration().then(reg => new Promise(resolve => {
  const end = performance.now() + 60000, note = document.getElementById('newer');
  const poll = () => getComputedStyle(note).visibility == 'visible' ? resolve(true)
    : reg.waiting && reg.waiting.state == 'installed' ? resolve(false)
    : performance.now() > end ? resolve(null) : setTimeout(poll, 20);
  poll();
}))
