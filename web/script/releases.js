// The page's release beside the service worker's: the page tells its worker
// once it has all its files, and again whenever a new worker takes it over
// (a new release, fetched whole while the page played); the worker answers
// whether it holds a newer release than the page's own, which the next
// visit brings, and the page then says so. A new worker found waiting is
// asked to take over. Served by no worker (the first
// visit, or the page opened from a file), there is nothing to say.
export class Releases {
  #script; // the page's own script, as the worker lists it
  #newer;

  // newer() shows that a reload brings a newer release.
  constructor(script, newer) {
    this.#script = script;
    this.#newer = newer;
  }

  // The page has all its files.
  whole() {
    const workers = navigator.serviceWorker;
    if (!workers) return;
    workers.addEventListener('message', event => {
      if (event.data && event.data.newer) this.#newer();
    });
    workers.addEventListener('controllerchange', () => this.#tell());
    workers.startMessages();
    this.#tell();
    // A new release's worker found waiting, now or once it has installed,
    // is asked to take over, and asked again each second while it waits:
    // Chromium holds it back while the worker before still fetches for a
    // page, and may leave it waiting once that is done.
    workers.getRegistration().then(registration => {
      if (!registration) return;
      let asking = false;
      const ask = () => {
        if (!registration.waiting || asking) return;
        registration.waiting.postMessage({ activate: true });
        asking = true;
        setTimeout(() => {
          asking = false;
          ask();
        }, 1000);
      };
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        if (worker) worker.addEventListener('statechange', ask);
      });
      ask();
    });
  }

  #tell() {
    const worker = navigator.serviceWorker.controller;
    if (worker) worker.postMessage({ whole: this.#script });
  }
}
