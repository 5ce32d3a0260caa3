# SPDX-License-Identifier: Apache-2.0
"""What the viewer's tests share: pictures to view, a running `iophost view`, its HTTP interface,
and PNG files read back to compare with what `iophost render` makes."""
import json
import os
import signal
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import zlib


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def make_picture(path, width=320, height=240, tint=(1, 1, 1)):
    """A half-float RGBA EXR: a gradient, tinted, so that frames and channels differ."""
    r, g, b = tint
    run("oiiotool", "--pattern",
        f"fill:topleft={r},0,0,1:topright=0,{g},0,1:bottomleft=0,0,{b},0.5:bottomright={r},{g},{b},0.25",
        f"{width}x{height}", "4", "--chnames", "R,G,B,A", "-d", "half", "-o", path)


class Viewer:
    """`iophost view ARGS...` running until stopped; its address read from its first line."""

    def __init__(self, iophost, *args, cwd=None, process=None):
        self.process = process or subprocess.Popen(
            [iophost, "view", *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise AssertionError(f"iophost view printed {line!r}, then: {self.process.stderr.read()}")
        self.address = line
        parts = urllib.parse.urlsplit(line)
        self.base = f"{parts.scheme}://{parts.netloc}"
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    @classmethod
    def attach(cls, process):
        """The viewer that `process`, an `iophost view` started by the caller, serves."""
        return cls(None, process=process)

    def request(self, method, path, params=None, body=None, token=True, timeout=30):
        """(status, headers, bytes) of a request; params as a dict, the token added."""
        query = dict(params or {})
        if token is True:
            query["token"] = self.token
        elif token is not None:
            query["token"] = token
        url = self.base + path + ("?" + urllib.parse.urlencode(query) if query else "")
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method=method)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, dict(response.headers), response.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def json(self, method, path, params=None, body=None, **kwargs):
        status, _, content = self.request(method, path, params, body, **kwargs)
        return status, json.loads(content)

    def stop(self, sig=signal.SIGINT):
        """Sends `sig` and returns (returncode, stderr)."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            _, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
            raise AssertionError("iophost view did not stop on " + signal.Signals(sig).name)
        return self.process.returncode, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def read_png(content):
    """(width, height, channels, rows of bytes) of an 8-bit, non-interlaced PNG."""
    assert content[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, data, header = 8, b"", None
    while at < len(content):
        length, kind = struct.unpack(">I4s", content[at:at + 8])
        chunk = content[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            data += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0, header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(data)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def rendered_png(iophost, workdir, node, picture, *options):
    """The PNG a render at these settings makes for display: OUT encoded as sRGB, 8 bits."""
    out = os.path.join(workdir, "reference.exr")
    shown = os.path.join(workdir, "reference.png")
    run(iophost, "render", node, picture, out, "--quiet", *options, cwd=workdir)
    run("oiiotool", out, "--ch", "R,G,B", "--colorconvert", "linear", "sRGB", "-d", "uint8", "-o", shown)
    with open(shown, "rb") as f:
        return f.read()


def most_apart(a, b):
    """The largest difference of any sample of two PNGs of one size and layout."""
    wa, ha, ca, rows_a = read_png(a)
    wb, hb, cb, rows_b = read_png(b)
    assert (wa, ha, ca) == (wb, hb, cb), f"{wa}x{ha}x{ca} against {wb}x{hb}x{cb}"
    return max(max(abs(x - y) for x, y in zip(ra, rb)) for ra, rb in zip(rows_a, rows_b))


def temporary_directory():
    return tempfile.TemporaryDirectory(prefix="iophost-view-")


def wait_until(condition, seconds=10, what="the condition"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} did not come within {seconds} s")
