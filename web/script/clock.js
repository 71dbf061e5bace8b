// The game's wake-ups on the page's clock (performance.now()).
//
// A timer wakes a millisecond or two late as often as not, so it is set
// LEAD_MS early, and the wake waits out the rest in turns of the task loop,
// which unlike a timer set from a timer are not held to 4 ms and come within
// a few hundredths of a millisecond.
const LEAD_MS = 2;
// A timer that fires past its due time was held by a busy thread, and a
// press made meanwhile may still be on its way: WebKit runs the overdue
// timer before queued input, and offers no isInputPending to ask. So a late
// wake first gives the task loop one turn, in which queued input is handled
// (and judged by its own stamp); the tick still falls at its due time. A
// wake held for more than a frame waits HELD_GRACE_MS more from then: WebKit
// hands the page a press held meanwhile 9 to 19 ms after the thread comes
// free, as its own process passes input on one event at a time. On time,
// the timer wakes as before.
const HELD_MS = 16;
const HELD_GRACE_MS = 50;
// While the browser holds input for the page, the tick waits a turn, for at
// most this long past its due time.
const INPUT_PENDING_MS = 100;

// Calls wake(nowMs) no earlier than the time armed, once input the player
// made before it has been handled.
export class Clock {
  #wake;
  #timer = 0;
  #dueAt = -1; // the armed wake-up, or below 0
  #armed = 0; // counts the arms: a turn waited for an older one is dropped
  #turn = new MessageChannel(); // for a turn of the task loop
  #heldFor = -1; // the due time whose wake was found held
  #heldUntil = 0;

  constructor(wake) {
    this.#wake = wake;
    this.#turn.port1.onmessage = e => {
      if (e.data === this.#armed) this.#woken();
    };
  }

  // The next wake-up at dueMs; below 0: none. The delay is taken now, as
  // the timer is set, after the frame was drawn.
  arm(dueMs) {
    clearTimeout(this.#timer);
    this.#timer = 0;
    this.#armed++;
    this.#dueAt = dueMs;
    if (dueMs < 0) return;
    this.#timer = setTimeout(() => this.#timed(), Math.max(0, dueMs - LEAD_MS - performance.now()));
  }

  #timed() {
    this.#timer = 0;
    const now = performance.now(), due = this.#dueAt;
    if (now <= due) {
      this.#woken();
      return;
    }
    if (now > due + HELD_MS && this.#heldFor !== due) {
      this.#heldFor = due;
      this.#heldUntil = now + HELD_GRACE_MS;
    }
    if (this.#heldFor === due && now < this.#heldUntil)
      this.#timer = setTimeout(() => this.#timed(), this.#heldUntil - now);
    else
      this.#turn.port2.postMessage(this.#armed);
  }

  // No wake before its due time, nor while the browser holds input for the
  // page.
  #woken() {
    this.#timer = 0;
    const now = performance.now(), scheduling = navigator.scheduling;
    if (now < this.#dueAt || (scheduling && scheduling.isInputPending && scheduling.isInputPending() &&
                              now < this.#dueAt + INPUT_PENDING_MS)) {
      this.#turn.port2.postMessage(this.#armed);
      return;
    }
    this.#wake(now);
  }
}
