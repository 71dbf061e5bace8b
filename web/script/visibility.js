// Hidden (another tab, a minimised window, a locked phone), the game's clock
// stops: hide(nowMs); shown again, it goes on from the moment it stopped:
// show(nowMs). A page opened behind another starts hidden.
export class Visibility {
  #hide;
  #show;
  #held = 0; // ms the page was hidden, the game's clock stopped
  #hiddenAt = -1; // the page's clock when it was hidden

  constructor(hide, show) {
    this.#hide = hide;
    this.#show = show;
    document.addEventListener('visibilitychange', () => this.#changed());
    this.#changed();
  }

  get held() {
    return this.#held;
  }

  #changed() {
    const now = performance.now();
    if (document.visibilityState == 'hidden') {
      if (this.#hiddenAt >= 0) return;
      this.#hiddenAt = now;
      this.#hide(now);
    } else if (this.#hiddenAt >= 0) {
      this.#held += now - this.#hiddenAt;
      this.#hiddenAt = -1;
      this.#show(now);
    }
  }
}
