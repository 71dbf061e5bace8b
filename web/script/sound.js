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
  // first sample leaves the context for the sound server, on the page's
  // clock (null when silent); beeps.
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
      source.start(audio.currentTime);
      this.#playing = source;
      // The burst starts at the next sample the context renders, which
      // leaves it its base latency from now. Nothing asks the context for
      // its output latency (outputLatency, getOutputTimestamp()): Firefox
      // asks the sound server for it under a lock that its audio callback
      // also takes, and the page's thread can wait on it for good
      // (docs/notes/firefox-freeze.md).
      burst.audioAt = performance.now() + (audio.baseLatency || 0) * 1000;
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
