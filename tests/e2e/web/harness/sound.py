"""The page's sound as a player hears it: a private PulseAudio with a null
sink, its monitor recorded, and the bursts found in the recording."""

import array
import os
import shutil
import subprocess
import tempfile
import time

from .errors import Failure
from .procs import stop


class SoundServer:
    """A private PulseAudio with a mono null sink, its monitor recorded from
    the start; clients reach it through env (PULSE_SERVER) only."""

    RATE = 44100

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="parry-pulse-")
        self.procs = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        home, runtime = os.path.join(self.work, "home"), os.path.join(self.work, "runtime")
        os.mkdir(home, 0o700)
        os.mkdir(runtime, 0o700)
        socket = os.path.join(runtime, "native")
        self.env = {"PULSE_SERVER": f"unix:{socket}", "PULSE_COOKIE": os.path.join(home, "cookie")}
        env = {**os.environ, "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "PULSE_RUNTIME_PATH": os.path.join(runtime, "pulse")}
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-level=error",
             "-F", "/dev/null", f"--load=module-null-sink sink_name=parry rate={self.RATE} channels=1",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        client_env = {**os.environ, **self.env}
        deadline = time.monotonic() + 30
        while subprocess.run(["pactl", "info"], env=client_env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline or self.procs[0].poll() is not None:
                raise Failure("pulseaudio did not start")
            time.sleep(0.1)
        # A short latency keeps the idle null sink running in small steps,
        # so the recording follows the wall clock sample for sample.
        self.rec_path = os.path.join(self.work, "rec.raw")
        self.rec_file = open(self.rec_path, "wb")
        self.procs.append(subprocess.Popen(
            ["parec", "--latency-msec=20", "-d", "parry.monitor", "--format=s16le", f"--rate={self.RATE}",
             "--channels=1", "--raw"], env=client_env, stdout=self.rec_file, start_new_session=True))
        while os.path.getsize(self.rec_path) == 0:
            if time.monotonic() > deadline:
                raise Failure("the sink's monitor records nothing")
            time.sleep(0.05)

    def mark(self):
        """(byte offset, epoch ms) of the recording now: later samples are
        placed on the wall clock from here."""
        self.offset, self.marked = os.path.getsize(self.rec_path), time.time() * 1000

    def recorded_until(self):
        """The epoch ms the recording has reached."""
        return self.marked + (os.path.getsize(self.rec_path) - self.offset) / (2 * self.RATE / 1000)

    def loud_ms(self, threshold=3000):
        """The epoch ms (whole, from the mark) of every millisecond whose peak
        reaches THRESHOLD."""
        with open(self.rec_path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        samples = array.array("h", data[:len(data) // 2 * 2])
        per_ms = self.RATE / 1000
        loud = sorted({int(i / per_ms) for i, v in enumerate(samples) if abs(v) >= threshold})
        return [self.marked + ms for ms in loud]

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        shutil.rmtree(self.work, ignore_errors=True)


def bursts_heard(loud_ms, gap=30):
    """Bursts from loud milliseconds: [start, end, beeps, longest quiet
    inside, shortest beep]; a beep is a run of loud milliseconds, and beeps
    less than GAP ms apart make one burst."""
    out = []
    prev = beep_on = None
    for ms in loud_ms:
        if prev is None or ms - prev > gap:
            if out:
                out[-1][4] = min(out[-1][4], prev - beep_on + 1)
            out.append([ms, ms, 1, 0, gap])
            beep_on = ms
        else:
            if ms - prev > 3:
                out[-1][2] += 1
                out[-1][3] = max(out[-1][3], ms - prev - 1)
                out[-1][4] = min(out[-1][4], prev - beep_on + 1)
                beep_on = ms
            out[-1][1] = ms
        prev = ms
    if out:
        out[-1][4] = min(out[-1][4], prev - beep_on + 1)
    return out
