# SPDX-License-Identifier: Apache-2.0
"""iophost view's server against clients that are idle, slow, trickling or flooding, and bodies
of every shape: none of them delays a request with the token, each is closed or refused with its
reason, and a port another viewer holds is one line."""
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from view_test_lib import Viewer, make_picture, temporary_directory

IOPHOST = sys.argv.pop(1)


def closed_within(connection, seconds):
    """Whether the server closes `connection` (or answers it and closes) within `seconds`."""
    connection.settimeout(seconds)
    try:
        while connection.recv(4096):
            pass
        return True
    except socket.timeout:
        return False
    except ConnectionError:
        return True


class Server(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temporary_directory()
        make_picture(os.path.join(cls.tmp.name, "in.exr"), 64, 48)
        cls.viewer = Viewer(IOPHOST, "Slatfall", "in.exr", cwd=cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.viewer.__exit__()
        cls.tmp.cleanup()

    def connect(self):
        connection = socket.create_connection(("127.0.0.1", self.viewer.port))
        self.addCleanup(connection.close)
        return connection

    def answered_at_once(self):
        """A request with the token, while the others wait: answered in well under the server's
        five seconds, so not queued behind any of them."""
        started = time.monotonic()
        status, _, _ = self.viewer.request("GET", "/api/panel", timeout=10)
        self.assertEqual(status, 200)
        self.assertLess(time.monotonic() - started, 2)

    def test_idle_slow_and_trickling_clients_delay_no_request_and_are_closed(self):
        idle = [self.connect() for _ in range(48)]  # connected, saying nothing
        kept_alive = []
        for _ in range(8):  # one request answered, the connection left open
            connection = self.connect()
            connection.sendall(f"GET /api/command?token={self.viewer.token} HTTP/1.1\r\n"
                               "Host: x\r\n\r\n".encode())
            self.assertIn(b" 200 ", connection.recv(65536))
            kept_alive.append(connection)
        trickling = [self.connect() for _ in range(8)]  # a header byte at a time, no token
        body_trickling = self.connect()  # headers whole, then a byte of the body at a time
        body_trickling.sendall(f"POST /api/knobs?token={self.viewer.token} HTTP/1.1\r\n"
                               "Host: x\r\nContent-Length: 100\r\n\r\n".encode())
        stop = threading.Event()

        def trickle():
            header = b"GET /api/panel HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 1000
            for byte in header:
                for connection in trickling:
                    try:
                        connection.send(bytes([byte]))
                    except OSError:
                        pass
                try:
                    body_trickling.send(b" ")
                except OSError:
                    pass
                if stop.wait(0.5):
                    return

        started = time.monotonic()
        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            time.sleep(1)
            self.answered_at_once()
            for connection in idle + kept_alive + trickling + [body_trickling]:
                self.assertTrue(closed_within(connection, max(0.1, started + 9 - time.monotonic())),
                                "a connection outlived the server's five seconds")
        finally:
            stop.set()
            trickler.join()
        self.answered_at_once()

    def test_endless_headers_are_refused_before_they_take_memory(self):
        connection = self.connect()
        connection.sendall(f"GET /api/panel?token={self.viewer.token} HTTP/1.1\r\nHost: x\r\n".encode())
        sent, refused = 0, b""
        try:
            while sent < 64 * 1024 * 1024:
                connection.sendall(b"X-Flood: " + b"f" * 1000 + b"\r\n")
                sent += 1011
        except ConnectionError:
            pass
        connection.settimeout(10)
        try:
            refused = connection.recv(4096)
        except ConnectionError:
            pass
        self.assertLess(sent, 4 * 1024 * 1024, "the server took megabytes of headers")
        self.assertTrue(refused == b"" or refused.split(b"\r\n")[0].split()[1] in (b"413", b"431"),
                        refused[:100])
        self.answered_at_once()

    def test_bodies_of_every_shape(self):
        token = self.viewer.token
        padded = json.dumps({"size": 3}) + " " * 20000  # a large body, well within the limit

        def chunked(body, size=8192):
            pieces = [body[i:i + size] for i in range(0, len(body), size)]
            return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"

        # name | headers | body as sent | status | what the answer says | size stored after
        cases = [
            ("JSON", "Content-Type: application/json", padded.encode(), 200, None, 3),
            ("a form's type, as curl -d sends", "Content-Type: application/x-www-form-urlencoded",
             json.dumps({"size": 4}).encode() + b" " * 20000, 200, None, 4),
            ("chunked, within the limit", "Transfer-Encoding: chunked",
             chunked(json.dumps({"size": 6}).encode() + b" " * 30000), 200, None, 6),
            ("over the limit", "", b" " * (64 * 1024 + 1), 413, "the body is over 64 KB", 6),
            ("chunked, two megabytes", "Transfer-Encoding: chunked",
             chunked(b'{"size": 9' + b" " * (2 * 1024 * 1024) + b"}"), 413,
             "the body is over 64 KB", 6),
            ("not UTF-8", "Content-Type: application/json", b'{"size": "\xff\xfe"}', 400,
             "the body is not JSON", 6),
            ("not JSON", "", b"size=9", 400, "the body is not JSON", 6),
        ]
        for name, header, body, status, said, stored in cases:
            with self.subTest(name):
                connection = self.connect()
                length = "" if "chunked" in header else f"Content-Length: {len(body)}\r\n"
                request = (f"POST /api/knobs?token={token} HTTP/1.1\r\nHost: x\r\n"
                           f"{header + chr(13) + chr(10) if header else ''}{length}"
                           "Connection: close\r\n\r\n").encode() + body
                try:
                    connection.sendall(request)
                except ConnectionError:
                    pass  # refused before the body was all sent; the answer is there
                answer = b""
                connection.settimeout(10)
                try:
                    while chunk := connection.recv(65536):
                        answer += chunk
                except ConnectionError:
                    pass
                head, _, content = answer.partition(b"\r\n\r\n")
                self.assertEqual(int(head.split()[1]), status, answer[:300])
                if said:
                    self.assertIn(said, json.loads(content)["error"])
                panel = {k["name"]: k["value"] for k in self.viewer.json("GET", "/api/panel")[1]}
                self.assertEqual(panel["size"], stored)

    def test_a_port_another_viewer_holds_is_one_line(self):
        done = subprocess.run([IOPHOST, "view", "Slatfall", "in.exr", "--port", str(self.viewer.port)],
                              cwd=self.tmp.name, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        lines = [l for l in done.stderr.splitlines() if l.startswith("iophost:")]
        self.assertEqual(lines, [f"iophost: error: cannot listen on 127.0.0.1:{self.viewer.port}: "
                                 "the port is in use (another viewer?)"])
        for _ in range(20):  # every request still reaches this viewer
            self.assertEqual(self.viewer.request("GET", "/api/command")[0], 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
