// The game's wake-ups on the page's clock (performance.now()).
//
// A timer wakes a millisecond or two late as often as not, so it is set
// LEAD_MS early, and the wake waits out the rest in turns of the task loop,
// which unlike a timer set from a timer are not held to 4 ms and come within
// a few hundredths of a millisecond.
const LEAD_MS = 2;
// Firefox's timer thread wakes once for timers due close together: it may
// hold a timer for up to an eighth of its delay, to fire it with another
// due in that time (TimerThread's ComputeAcceptableFiringDelay). A 2D
// canvas keeps a timer of its own running each second while it is drawn on
// (its resources' tracker, CanvasManagerChild), so a wake-up set a second
// ahead would be held for it tick after tick
// (docs/notes/firefox-held-timers.md). So no timer is set for more than
// STEP of the time left: even held an eighth of its delay it fires in time,
// and the next step starts from there. The
// steps shrink ninefold, a second's wait taking four timers; under
// STEP_FLOOR_MS left, the timer's own grain is the larger error. Under
// GRAIN_MS left the turns take over: a delay counts in whole ms (Chromium
// fires a timer set for 0.8 ms at once), and a chain of timers, each set
// from the last, is held to 4 ms from its seventh on (HTML's nesting rule).
const STEP = 8 / 9;
const STEP_FLOOR_MS = 8;
const GRAIN_MS = 1;
// A timer that fires past its due time was held by a busy thread, and a
// press made meanwhile may still be on its way: a late wake first gives the
// task loop one turn, in which queued input is handled (and judged by its
// own stamp); the tick still falls at its due time. Chromium and Firefox
// queue a press held meanwhile for the page by the time its thread comes
// free, and the turn suffices. WebKit does not: it runs the overdue timer
// before queued input, offers no isInputPending to ask, and its own process
// passes input on one event at a time, handing the page a press held
// meanwhile only well after the thread comes free
// (docs/notes/page-ticks.md). So there a wake held for more than a frame
// (HELD_MS) waits HELD_GRACE_MS more from then. WebKit tells itself by
// navigator.vendor (Apple's); on time, the timer wakes as before.
const HELD_MS = 16;
const HELD_GRACE_MS = navigator.vendor == 'Apple Computer, Inc.' ? 50 : 0;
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
    this.#wait(performance.now());
  }

  // The next step towards LEAD_MS before the due time.
  #wait(nowMs) {
    const left = this.#dueAt - LEAD_MS - nowMs;
    this.#timer = setTimeout(() => this.#timed(), left > STEP_FLOOR_MS ? left * STEP : Math.max(0, left));
  }

  #timed() {
    this.#timer = 0;
    const now = performance.now(), due = this.#dueAt;
    if (now < due - LEAD_MS - GRAIN_MS) {
      this.#wait(now);
      return;
    }
    // The wake runs in a turn, never in a timer's task, so that the timers
    // it arms start a chain afresh.
    if (now <= due) {
      this.#turn.port2.postMessage(this.#armed);
      return;
    }
    if (HELD_GRACE_MS > 0 && now > due + HELD_MS && this.#heldFor !== due) {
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
