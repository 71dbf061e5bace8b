// The page's release beside the service worker's: the page tells its worker
// once it has all its files, and again whenever a new worker takes it over
// (a new release, fetched whole while the page played); the worker answers
// whether it holds a newer release than the page's own, which the next
// visit brings, and the page then says so. Served by no worker (the first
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
  }

  #tell() {
    const worker = navigator.serviceWorker.controller;
    if (worker) worker.postMessage({ whole: this.#script });
  }
}
