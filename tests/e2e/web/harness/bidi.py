"""A minimal WebDriver BiDi client, for Firefox.

Kept here because nothing in Debian speaks BiDi to Firefox without
geckodriver, which Debian does not ship: python3-selenium (4.8 on Debian 12)
reaches BiDi only through a driver binary. Firefox serves BiDi itself on
--remote-debugging-port, so this is all a test needs: commands with their
answers over one websocket (python3-websocket), and the events of what a
caller subscribed to kept in `events` as they arrive during calls.
"""

import json
import threading
import time



class BidiError(Exception):
    pass


class Connection:
    def __init__(self, url, timeout=30):
        import websocket  # (python3-websocket: only where Firefox is driven)
        self.websocket = websocket
        # Firefox refuses a handshake that carries an Origin header.
        self.ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self.next_id = 0
        self.lock = threading.Lock()
        self.events = []

    def call(self, method, params=None, timeout=60):
        with self.lock:
            self.next_id += 1
            msg_id = self.next_id
            self.ws.send(json.dumps({"id": msg_id, "method": method, "params": params or {}}))
            deadline = time.monotonic() + timeout
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BidiError(f"no answer to {method} within {timeout} s")
                self.ws.settimeout(left)
                try:
                    msg = json.loads(self.ws.recv())
                except self.websocket.WebSocketTimeoutException:
                    raise BidiError(f"no answer to {method} within {timeout} s")
                if "method" in msg and "id" not in msg:
                    self.events.append(msg)
                    continue
                if msg.get("id") != msg_id:
                    continue
                if msg.get("type") == "error":
                    raise BidiError(f"{method}: {msg.get('error')}: {msg.get('message')}")
                return msg.get("result", {})

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass
