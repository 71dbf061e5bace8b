"""The command loop that mutter_remote.py and kwin_remote.py share: a pointer
and a screen for tests, on standard input and output, one command a line;
"ok" after each sync and shot ("error ..." for a shot that failed; a pointer
command that fails ends the script):

  move X Y [QX QY]  the pointer to the centre of pixel X,Y of the monitor, or
                    QX,QY quarters of a pixel into it (1, 2 or 3 each), as
                    virtual_pointer.cpp takes it
  down | up | click the left button
  sync              answered once the compositor has taken every event above
  shot FILE [X Y W H]
                    the newest frame of the monitor, or its W x H area from
                    X,Y, as a binary PPM
  window FILE W H   the client area of the game's window in the newest frame,
                    as "shot" does: the W x H box of the scene's blue
                    (0,0,192) whose top row and left column are all that blue;
                    answered "ok X Y" with its place, "error ..." if there is
                    none. The window may move while it maps, so each capture
                    finds it anew.
  find R G B [N]    prints "box X0 Y0 X1 Y1", the smallest area (X1, Y1 past
                    its end) holding every pixel of that colour in the newest
                    frame, in rows that hold at least N of them (default 1),
                    or "box none"
"""
import re
import sys

from gi.repository import Gio, GLib

BLUE = b'\x00\x00\xc0'


def fail(who, message):
    print(f'{who}: {message}', file=sys.stderr, flush=True)
    sys.exit(1)


def serve(who, frame, press):
    """Answers the commands above until standard input ends. frame() gives the
    newest frame as its width, height, bytes a row and RGB bytes; press(words)
    carries out a pointer command (move, down, up, click, sync) and returns
    once the compositor has taken it."""

    def save(path, area):
        width, height, stride, data = frame()
        x, y, w, h = area or (0, 0, width, height)
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
            raise RuntimeError(f'{w}x{h} from {x},{y} is not inside the {width}x{height} frame')
        with open(path + '.part', 'wb') as out:
            out.write(b'P6\n%d %d\n255\n' % (w, h)
                      + b''.join(data[r * stride + 3 * x:r * stride + 3 * (x + w)] for r in range(y, y + h)))
        Gio.File.new_for_path(path + '.part').move(Gio.File.new_for_path(path), Gio.FileCopyFlags.OVERWRITE)

    def window(w, h):
        """The top-left of the game's client area (see "window" above)."""
        width, height, stride, data = frame()

        def pixel(x, y):
            return data[y * stride + 3 * x:y * stride + 3 * x + 3]

        at = data.find(BLUE * w)
        while at >= 0:
            x, y = at % stride // 3, at // stride
            # A run in step with the pixels, within one row, not part of a
            # longer one, and the top of a column of the blue as high as the
            # area.
            if (at % stride % 3 == 0 and x + w <= width and y + h <= height
                    and (x == 0 or pixel(x - 1, y) != BLUE) and (x + w == width or pixel(x + w, y) != BLUE)
                    and all(pixel(x, y + k) == BLUE for k in range(h))):
                return x, y
            at = data.find(BLUE * w, at + 1)
        raise RuntimeError(f'no {w}x{h} window of the scene\'s blue in the frame')

    def find(colour, least):
        width, height, stride, data = frame()
        box = None
        pattern = re.compile(re.escape(colour))
        for y in range(height):
            row = data[y * stride:y * stride + 3 * width]
            # Only matches on a pixel's first byte are that colour's pixels.
            xs = [m.start() // 3 for m in pattern.finditer(row) if m.start() % 3 == 0]
            if len(xs) >= max(least, 1):
                x0, x1 = min(xs), max(xs) + 1
                box = [x0, y, x1, y + 1] if box is None else [min(box[0], x0), box[1], max(box[2], x1), y + 1]
        return 'box none' if box is None else 'box %d %d %d %d' % tuple(box)

    print('ok', flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] in ('move', 'down', 'up', 'click', 'sync'):
                press(words)
                if words[0] == 'sync':
                    print('ok', flush=True)
            elif words[0] == 'shot':
                save(words[1], [int(word) for word in words[2:6]])
                print('ok', flush=True)
            elif words[0] == 'window':
                width, height = int(words[2]), int(words[3])
                x, y = window(width, height)
                save(words[1], [x, y, width, height])
                print(f'ok {x} {y}', flush=True)
            elif words[0] == 'find':
                print(find(bytes(int(word) for word in words[1:4]), int((words[4:5] or [1])[0])), flush=True)
            else:
                print(f'error: unknown command {words[0]}', flush=True)
        except (GLib.Error, RuntimeError, IndexError, ValueError, OSError) as error:
            # A pointer command has no answer of its own: its failure ends the
            # script, and the caller's next sync finds it gone.
            if words[0] in ('shot', 'window', 'find'):
                print(f'error: {line.strip()}: {error}', flush=True)
            else:
                fail(who, f'{line.strip()}: {error}')
