// The beeps, through Web Audio. Browsers sound nothing before a gesture: the
// audio starts at the first press anywhere on the page, and the game plays
// silently until then.

// The bursts told to the tests and tools: the latest, as a page left open
// for a day makes thousands.
const BURSTS_KEPT = 64;

export class Sound {
  #samples;
  #audio = null;
  #buffers = new Map(); // beeps -> the burst's buffer at the audio's rate
  #playing = null;
  #bursts = [];
  #burstCount = 0;

  // samples(beeps, sampleRate): a burst as 16-bit mono samples.
  constructor(samples) {
    this.#samples = samples;
  }

  // The latest bursts the game asked for, oldest first, up to BURSTS_KEPT
  // (the same array throughout): at, its blow's game ms; audioAt, when its
  // first sample left for the speaker on the page's clock (null when
  // silent); beeps.
  get bursts() {
    return this.#bursts;
  }

  // How many bursts the game asked for since the page opened.
  get burstCount() {
    return this.#burstCount;
  }

  unlock() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!this.#audio && Context) this.#audio = new Context();
    if (this.#audio && this.#audio.state == 'suspended') this.#audio.resume();
  }

  // A burst for the blow at gameMs; a new burst replaces the one still
  // sounding.
  burst(beeps, gameMs) {
    const burst = { at: gameMs, audioAt: null, beeps };
    const audio = this.#audio;
    if (audio && audio.state == 'running' && beeps > 0) {
      const buffer = this.#buffer(beeps);
      this.stop();
      const source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(audio.destination);
      const when = audio.currentTime;
      source.start(when);
      this.#playing = source;
      // The output stamp pairs a sample leaving for the speaker with the
      // page's clock, so it can lie no later than now (to the clock's
      // whole-ms grain). WebKit's runs ahead by the audio clock's own time:
      // such a stamp is not used, and the burst, which starts at the next
      // sample rendered, is placed by the context's latencies from now.
      const now = performance.now();
      const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
      burst.audioAt = stamp && stamp.performanceTime > 0 && stamp.performanceTime <= now + 1
        ? stamp.performanceTime + (when - stamp.contextTime) * 1000
        : now + ((audio.baseLatency || 0) + (audio.outputLatency || 0)) * 1000;
    }
    this.#bursts.push(Object.freeze(burst));
    if (this.#bursts.length > BURSTS_KEPT) this.#bursts.shift();
    this.#burstCount++;
  }

  // The burst sounding, if any, stops.
  stop() {
    if (this.#playing) this.#playing.stop();
    this.#playing = null;
  }

  #buffer(beeps) {
    const audio = this.#audio;
    let buffer = this.#buffers.get(beeps);
    if (!buffer) {
      const samples = this.#samples(beeps, audio.sampleRate);
      buffer = audio.createBuffer(1, samples.length, audio.sampleRate);
      const channel = buffer.getChannelData(0);
      for (let n = 0; n < samples.length; n++) channel[n] = samples[n] / 32768;
      this.#buffers.set(beeps, buffer);
    }
    return buffer;
  }
}
