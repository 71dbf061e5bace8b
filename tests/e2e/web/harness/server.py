"""The file server the page is loaded from: a folder on a free loopback
port, whose paths a case may hold back (Gate) or answer with a page of its
own, and where a page of the harness's may post what it kept."""

import http.server
import socketserver
import threading

from .errors import Failure


class _Handler(http.server.SimpleHTTPRequestHandler):
    # Nothing goes to the HTTP cache: a page loaded again comes from the
    # server or from its service worker, and every visit is a first one.
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        for k, v in self.server.headers.items():
            self.send_header(k, v)
        super().end_headers()

    def do_GET(self):
        route = self.server.routes.get(self.path.split("?")[0])
        if route:
            route(self)
        else:
            super().do_GET()

    def do_POST(self):
        route = self.server.posts.get(self.path.split("?")[0])
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.send_response(204 if route else 404)
        self.end_headers()
        if route:
            route(body)

    def log_message(self, *args):
        pass


class Gate:
    """Holds the requests of one path until opened, and tells when the first
    has come."""

    def __init__(self, what):
        self.what = what
        self.come = threading.Event()
        self.opened = threading.Event()

    def arrived(self, timeout=60):
        if not self.come.wait(timeout):
            raise Failure(f"{self.what}: not asked for within {timeout} s")

    def open(self):
        self.opened.set()

    def hold(self):
        self.come.set()
        self.opened.wait(120)


class FileServer:
    """A static server for a folder on a free loopback port, in a thread. The
    folder may be swapped for another (a new release going up), and a path
    held (hold()), or answered with a page of the test's (page())."""

    def __init__(self, root, host="127.0.0.1"):
        # HOST: another loopback address is another site, whose pages a
        # browser keeps in a process of their own.
        self.root, self.host = root, host
        handler = lambda *a, **k: _Handler(*a, directory=self.root, **k)  # noqa: E731
        self.httpd = socketserver.ThreadingTCPServer((host, 0), handler)
        self.httpd.daemon_threads = True
        self.httpd.routes = {}
        self.httpd.posts = {}
        # Headers sent with every answer beside the server's own.
        self.httpd.headers = {}
        self.gates = []
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/"

    def hold(self, path, what):
        """Answers PATH (the folder's file) only once the gate it returns is
        opened."""
        gate = Gate(what)
        self.gates.append(gate)

        def route(h):
            gate.hold()
            try:
                http.server.SimpleHTTPRequestHandler.do_GET(h)
            except ConnectionError:
                pass  # the browser gave up on it
        self.httpd.routes[path] = route
        return gate

    def page(self, path, html):
        """Answers PATH with the page HTML."""
        body = html.encode()

        def route(h):
            h.send_response(200)
            h.send_header("Content-Type", "text/html; charset=utf-8")
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)
        self.httpd.routes[path] = route

    def add_header(self, name, value):
        self.httpd.headers[name] = value

    def receive(self, path, take):
        """Takes what the page posts to PATH: TAKE(body) for each."""
        self.httpd.posts[path] = take

    def close(self):
        for gate in self.gates:
            gate.open()
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
