# SPDX-License-Identifier: Apache-2.0
"""iophost view's HTTP interface: what it answers, what it refuses, and that it goes on serving."""
import json
import os
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from view_test_lib import (Viewer, make_picture, most_apart, read_png, rendered_png, run,
                           temporary_directory, wait_until)

IOPHOST = sys.argv.pop(1)


class Interface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temporary_directory()
        cls.dir = cls.tmp.name
        for frame in (1, 2, 3):  # frame 4 is listed but missing
            make_picture(os.path.join(cls.dir, f"in.{frame:04d}.exr"), tint=(1, 0.5 + frame / 8, 1))
        for frame in (1, 2, 4):  # frame 3 has no mask
            make_picture(os.path.join(cls.dir, f"mask.{frame:04d}.exr"))
        cls.options = ["--frames", "1-4", "--mask", "mask.####.exr", "--key", "offset@1=0",
                       "--key", "offset@4=6"]
        cls.viewer = Viewer(IOPHOST, "Slatfall", "in.####.exr", *cls.options, cwd=cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.viewer.__exit__()
        cls.tmp.cleanup()

    def setUp(self):
        status, _ = self.viewer.json("POST", "/api/knobs", body={
            "size": 5, "reverse": True, "even_distribution": True, "grow": 0, "mix": 1,
            "color": [0, 0, 0, 0], "channels": "all", "mask_channel": "none", "invert_mask": False})
        self.assertEqual(status, 200)

    def render_error(self, *sets):
        """The message of render's error line for these --set options."""
        done = subprocess.run([IOPHOST, "render", "Slatfall", "in.0001.exr", "out.exr", *sets],
                              cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        return done.stderr.strip().splitlines()[-1]

    def test_every_request_needs_the_token(self):
        right = self.viewer.token
        for path in ("/", "/view.js", "/view.css", "/api/panel", "/api/frame", "/api/pixel",
                     "/api/command", "/api/picture", "/api/nothing"):
            for token in (None, "", "0" * len(right), right[:-1], right + "0",
                          right[:-1] + ("1" if right[-1] != "1" else "2"), right.upper()):
                with self.subTest(path=path, token=token):
                    status, _, _ = self.viewer.request("GET", path, token=token)
                    self.assertEqual(status, 403)
        status, _, _ = self.viewer.request("POST", "/api/knobs", body={"size": 9}, token="x")
        self.assertEqual(status, 403)
        self.assertEqual(self.viewer.json("GET", "/api/panel")[1][1]["value"], 5)
        for path in ("/", "/view.js", "/view.css", "/api/panel", "/api/command"):
            self.assertEqual(self.viewer.request("GET", path)[0], 200, path)

    def test_listens_on_the_loopback_address_only(self):
        listening = []
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, port = local.split(":")
                if int(port, 16) == self.viewer.port and state == "0A":
                    listening.append(address)
        self.assertEqual(listening, ["0100007F"])

    def test_the_panel_is_panel_json_with_values_and_states(self):
        done = run(IOPHOST, "panel", "Slatfall", "--json")
        described = json.loads(done.stdout)
        status, panel = self.viewer.json("GET", "/api/panel", {"frame": 4})
        self.assertEqual(status, 200)
        self.assertEqual([k["name"] for k in panel], [k["name"] for k in described])
        for knob, as_described in zip(panel, described):
            for field, value in as_described.items():
                self.assertEqual(knob[field], value, knob["name"] + " " + field)
        values = {k["name"]: k["value"] for k in panel}
        self.assertEqual(values["offset"], 6)  # keyed: its value at frame 4
        self.assertEqual(values["color"], [0, 0, 0, 0])
        self.assertEqual({k["name"]: k["animated"] for k in panel}["offset"], "key")
        status, panel = self.viewer.json("POST", "/api/knobs", {"frame": 1}, body={
            "even_distribution": False, "grow": 12.25, "color": [1, 0.5, 0.25, 1],
            "channels": "rgb"})
        self.assertEqual(status, 200)
        by_name = {k["name"]: k for k in panel}
        self.assertTrue(by_name["grow"]["enabled"])
        self.assertEqual(by_name["grow"]["value"], 12.25)
        self.assertEqual(by_name["color"]["value"], [1, 0.5, 0.25, 1])
        self.assertEqual(by_name["channels"]["value"], "rgb")
        status, panel = self.viewer.json("POST", "/api/knobs", body={"even_distribution": True,
                                                                     "channels": "all"})
        self.assertFalse({k["name"]: k for k in panel}["grow"]["enabled"])

    def test_bad_requests_are_refused_with_their_reason(self):
        cases = [
            ("POST", "/api/knobs", {}, b"{size: 3", 400, "is not JSON"),
            ("POST", "/api/knobs", {}, [1, 2], 400, "not a JSON object"),
            ("POST", "/api/knobs", {}, {"size": "x"}, 400, self.render_error("--set", "size=x")),
            ("POST", "/api/knobs", {}, {"size": 2.5}, 400, self.render_error("--set", "size=2.5")),
            ("POST", "/api/knobs", {}, {"siz": 1}, 400, self.render_error("--set", "siz=1")),
            ("POST", "/api/knobs", {}, {"\u0000x\u0001": 1}, 400, "has no knob '\\x00x\\x01' (known:"),
            ("POST", "/api/knobs", {}, {"size": 9, "reverse": "maybe"}, 400,
             self.render_error("--set", "reverse=maybe")),
            ("POST", "/api/knobs", {}, {"color": [1, 2, 3]}, 400, "is not one number or four"),
            ("POST", "/api/knobs", {}, {"mask_channel": ""}, 400, "names no channel"),
            ("POST", "/api/knobs", {}, {"mask_channel": "Z"}, 400, "the mask has no channel 'Z'"),
            ("POST", "/api/knobs", {}, {"size": 9, "mask_channel": "Q"}, 400, "the mask has no channel 'Q'"),
            ("POST", "/api/keys", {"frame": 3}, {"offset": False}, 400, "knob offset has no key at frame 3"),
            ("POST", "/api/keys", {"frame": 2}, {"offset": False, "size": True}, 400,
             "knob offset has no key at frame 2"),
            ("POST", "/api/keys", {}, {"size": "yes"}, 400, "a key is set with true and removed with false"),
            ("POST", "/api/keys", {}, {"nothing": True}, 400, "has no knob 'nothing'"),
            ("POST", "/api/keys", {}, [1], 400, "not a JSON object"),
            ("POST", "/api/knobs", {}, b"{" + b'"size": 1,' * 10000 + b'"mix": 1}', 413, None),
            ("GET", "/api/nothing", {}, None, 404, "no such page"),
            ("GET", "/../../etc/passwd", {}, None, 404, None),
            ("GET", "/api/frame", {"frame": 9}, None, 400, "frame 9 is not among the frames shown, 1-4"),
            ("GET", "/api/frame", {"frame": "one"}, None, 400, "frame takes a whole number"),
            ("GET", "/api/frame", {"scale": 2}, None, 400, "scale takes a number above 0"),
            ("GET", "/api/frame", {"scale": 0}, None, 400, "scale takes a number above 0"),
            ("GET", "/api/frame", {"scale": "nan"}, None, 400, "scale takes a number above 0"),
            ("GET", "/api/frame", {"which": "both"}, None, 400, "which takes out, in or mask"),
            ("GET", "/api/frame", {"exposure": "x"}, None, 400, "exposure takes a number"),
            ("GET", "/api/frame", {"exposure": "1e9"}, None, 400, "exposure takes stops from -64 to 64"),
            ("GET", "/api/frame", {"gamma": 0}, None, 400, "gamma takes a number above 0"),
            ("GET", "/api/frame", {"display": "Cinema"}, None, 400, "has no display Cinema"),
            ("GET", "/api/frame", {"view": "Film"}, None, 400, "display sRGB has no view Film"),
            ("GET", "/api/frame", {"channel": "Z"}, None, 400, "no channel Z"),
            ("GET", "/api/pixel", {"x": 1}, None, 400, "by x and y"),
            ("GET", "/api/pixel", {"x": 1, "y": "1e3"}, None, 400, "y takes a whole number"),
            ("DELETE", "/api/panel", {}, None, 404, None),
        ]
        for method, path, params, body, status, message in cases:
            with self.subTest(method=method, path=path, params=params, body=str(body)[:40]):
                got, _, content = self.viewer.request(method, path, params, body)
                self.assertEqual(got, status, content[:200])
                if message:
                    error = json.loads(content)["error"]
                    self.assertIn(error if "iophost: error:" in message else message,
                                  message if "iophost: error:" in message else error)
        # None of them stored anything: the bad edit with a good one in it neither.
        knobs = {k["name"]: k for k in self.viewer.json("GET", "/api/panel")[1]}
        self.assertEqual([knobs[n]["value"] for n in ("size", "reverse", "mix", "mask_channel")],
                         [5, True, 1, "none"])
        self.assertEqual((knobs["size"]["keys"], knobs["offset"]["keys"]), ([], [1, 4]))
        self.assertNotIn("mask_channel", self.viewer.json("GET", "/api/command")[1]["command"])

    def test_a_render_that_fails_is_told_and_the_server_goes_on(self):
        for frame, file in ((4, "in.0004.exr"), (3, "mask.0003.exr")):
            for path in ("/api/frame", "/api/pixel"):
                with self.subTest(frame=frame, path=path):
                    status, _, content = self.viewer.request("GET", path, {"frame": frame, "x": 1, "y": 1})
                    self.assertEqual(status, 500)
                    self.assertIn("cannot read " + file, json.loads(content)["error"])
        self.assertEqual(self.viewer.request("GET", "/api/frame", {"frame": 2})[0], 200)

    def test_a_frame_is_what_render_makes(self):
        self.viewer.json("POST", "/api/knobs", {"frame": 2}, body={"size": 7, "mix": 0.75})
        status, headers, shown = self.viewer.request("GET", "/api/frame", {"frame": 2})
        self.assertEqual((status, headers["Content-Type"]), (200, "image/png"))
        reference = rendered_png(IOPHOST, self.dir, "Slatfall", "in.0002.exr", "--mask",
                                 "mask.0002.exr", "--set", "size=7", "--set", "mix=0.75",
                                 "--frame", "2", "--set", "offset=2")
        self.assertLessEqual(most_apart(shown, reference), 1)
        status, _, half = self.viewer.request("GET", "/api/frame", {"frame": 2, "scale": 0.5})
        self.assertEqual(read_png(half)[:3], (160, 120, 3))
        _, _, original = self.viewer.request("GET", "/api/frame", {"frame": 2, "which": "in"})
        run("oiiotool", "in.0002.exr", "--ch", "R,G,B", "--colorconvert", "linear", "sRGB", "-d",
            "uint8", "-o", "in.png", cwd=self.dir)
        with open(os.path.join(self.dir, "in.png"), "rb") as f:
            self.assertLessEqual(most_apart(original, f.read()), 1)

    def test_a_pixel_is_every_channel_exact(self):
        self.viewer.json("POST", "/api/knobs", body={"size": 4})
        for x, y in ((0, 0), (317, 3), (100, 239)):
            with self.subTest(x=x, y=y):
                run(IOPHOST, "render", "Slatfall", "in.0001.exr", "reference.exr", "--quiet",
                    "--mask", "mask.0001.exr", "--set", "size=4", cwd=self.dir)
                status, answer = self.viewer.json("GET", "/api/pixel", {"frame": 1, "x": x, "y": y})
                self.assertEqual(status, 200)
                self.assertTrue(answer["inside"])
                for picture, which in (("in.0001.exr", "in"), ("reference.exr", "out")):
                    run("oiiotool", picture, "--cut", f"1x1+{x}+{y}", "-o", "pixel.exr", cwd=self.dir)
                    dump = run("oiiotool", "--info", "--dumpdata", "pixel.exr", cwd=self.dir).stdout
                    printed = [float(v) for v in dump.split("Pixel (0, 0):")[1].split()]
                    got = [answer[which][c] for c in "RGBA"]
                    # OUT is shown as the node made it; its file holds IN's type, half.
                    stored = [struct.unpack("e", struct.pack("e", v))[0] for v in got]
                    for value, decimal in zip(stored, printed):  # printed to nine places
                        self.assertAlmostEqual(value, decimal, delta=5e-10, msg=f"{which} {got}")
        status, answer = self.viewer.json("GET", "/api/pixel", {"x": -1, "y": 5})
        self.assertEqual((status, answer["inside"], answer["out"]["R"]), (200, False, 0))

    def test_concurrent_changes_each_render_one_set_of_values(self):
        settings = [{"size": 3, "reverse": True}, {"size": 11, "reverse": False}]
        references = []
        for values in settings:
            self.viewer.json("POST", "/api/knobs", body=values)
            references.append(self.viewer.request("GET", "/api/frame", {"scale": 0.5})[2])
        self.assertNotEqual(references[0], references[1])
        failures, frames = [], []

        def change(n):
            for i in range(15):
                status, panel = self.viewer.json("POST", "/api/knobs", body=settings[(i + n) % 2])
                values = {k["name"]: k["value"] for k in panel}
                if {"size": values["size"], "reverse": values["reverse"]} not in settings:
                    failures.append(values)

        def look():
            for _ in range(25):
                status, _, content = self.viewer.request("GET", "/api/frame", {"scale": 0.5})
                if status == 200:
                    frames.append(content)
                elif status != 409:
                    failures.append(status)

        threads = [threading.Thread(target=change, args=(n,)) for n in range(2)]
        threads += [threading.Thread(target=look) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        self.assertGreater(len(frames), 0)
        for content in frames:
            self.assertIn(content, references)

    def test_malformed_and_slow_clients_leave_it_serving(self):
        slow = socket.create_connection(("127.0.0.1", self.viewer.port))
        slow.sendall(b"GET /api/panel?token=" + self.viewer.token.encode() + b" HTTP/1.1\r\nHost: x")
        with socket.create_connection(("127.0.0.1", self.viewer.port)) as garbage:
            garbage.sendall(b"\x00\xff NOT HTTP AT ALL\r\n\r\n")
            garbage.settimeout(10)
            refused = garbage.recv(4096)  # a 400, or the connection closed
            self.assertTrue(refused == b"" or refused.startswith(b"HTTP/1.1 400 "), refused)
        started = time.monotonic()
        self.assertEqual(self.viewer.request("GET", "/api/panel")[0], 200)
        self.assertLess(time.monotonic() - started, 5)  # not queued behind the slow client
        slow.settimeout(30)  # the server's own limit is 5 s
        reply = slow.recv(4096)
        self.assertTrue(reply == b"" or reply.startswith(b"HTTP/1.1 4"), reply)
        slow.close()

    def test_the_command_line_renders_what_is_shown(self):
        with temporary_directory() as d:
            for frame in (1, 2):
                make_picture(os.path.join(d, f"plate.{frame:04d}.exr"), tint=(1, frame / 2, 1))
                make_picture(os.path.join(d, f"matte.{frame:04d}.exr"), tint=(0.5, 1, 1))
            with Viewer(IOPHOST, "Slatfall", "plate.####.exr", "--mask", "matte.####.exr",
                        "--key", "offset@1=0", "--key", "offset@2=5", "--interp", "offset=step",
                        "--expr", "grow=frame*1.5", "--set", "size=9", cwd=d) as viewer:
                viewer.json("POST", "/api/knobs", body={
                    "size": 6, "even_distribution": False, "color": [0.1, 0.2, 0.3, 1], "mix": 0.6})
                status, answer = viewer.json("GET", "/api/command")
                self.assertEqual(status, 200)
                words = shlex.split(answer["command"])
                self.assertEqual(words[:5], ["iophost", "render", "Slatfall", "plate.####.exr",
                                             "plate_slatfall.####.exr"])
                for option in ("size=6", "color=0.1,0.2,0.3,1", "offset@2=5", "offset=step",
                               "grow=frame*1.5", "matte.####.exr"):
                    self.assertIn(option, words)
                run(IOPHOST, *words[1:], "--quiet", cwd=d)
                for frame in (1, 2):
                    run("oiiotool", f"plate_slatfall.{frame:04d}.exr", "--ch", "R,G,B", "--colorconvert",
                        "linear", "sRGB", "-d", "uint8", "-o", "command.png", cwd=d)
                    with open(os.path.join(d, "command.png"), "rb") as f:
                        shown = viewer.request("GET", "/api/frame", {"frame": frame})[2]
                        self.assertLessEqual(most_apart(shown, f.read()), 1, frame)

    def test_keys_set_and_removed_render_as_the_command_line_says(self):
        with temporary_directory() as d:
            for frame in (1, 2, 3):
                make_picture(os.path.join(d, f"plate.{frame:04d}.exr"), tint=(1, frame / 3, 1))
            with Viewer(IOPHOST, "Slatfall", "plate.####.exr", "--set", "size=4", cwd=d) as viewer:
                def keys_of(name, frame=1):
                    knobs = {k["name"]: k for k in viewer.json("GET", "/api/panel", {"frame": frame})[1]}
                    return knobs[name]["keys"], knobs[name]["value"], knobs[name]["animated"]

                # A key set takes the value there; a keyed knob edited at a frame is keyed there.
                self.assertEqual(viewer.json("POST", "/api/keys", {"frame": 1}, {"size": True})[0], 200)
                self.assertEqual(viewer.json("POST", "/api/knobs", {"frame": 3}, {"size": 10})[0], 200)
                self.assertEqual(viewer.json("POST", "/api/keys", {"frame": 2}, {"offset": True})[0], 200)
                self.assertEqual(keys_of("size", 2), ([1, 3], 7, "key"))
                words = shlex.split(viewer.json("GET", "/api/command")[1]["command"])
                for option in ("size@1=4", "size@3=10", "offset@2=0"):
                    self.assertIn(option, words)
                self.assertNotIn("size=4", words)
                run(IOPHOST, *words[1:], "--quiet", cwd=d)
                for frame in (1, 2, 3):
                    run("oiiotool", f"plate_slatfall.{frame:04d}.exr", "--ch", "R,G,B", "--colorconvert",
                        "linear", "sRGB", "-d", "uint8", "-o", "command.png", cwd=d)
                    with open(os.path.join(d, "command.png"), "rb") as f:
                        shown = viewer.request("GET", "/api/frame", {"frame": frame})[2]
                        self.assertLessEqual(most_apart(shown, f.read()), 1, frame)
                # The last key removed, the knob keeps its value at that frame.
                viewer.json("POST", "/api/keys", {"frame": 3}, {"size": False})
                self.assertEqual(keys_of("size", 2), ([1], 4, "key"))
                self.assertEqual(viewer.json("POST", "/api/keys", {"frame": 1}, {"size": False})[0], 200)
                self.assertEqual(keys_of("size", 3), ([], 4, None))
                self.assertIn("size=4", shlex.split(viewer.json("GET", "/api/command")[1]["command"]))

    def test_a_knob_change_reads_nothing_again(self):
        with temporary_directory() as d:
            make_picture(os.path.join(d, "plate.exr"))
            make_picture(os.path.join(d, "matte.exr"), tint=(0, 1, 0))
            with Viewer(IOPHOST, "Slatfall", "plate.exr", "--mask", "matte.exr", cwd=d) as viewer:
                first = viewer.request("GET", "/api/frame")[2]
                for name in ("plate.exr", "matte.exr"):  # gone: only what is kept can be shown
                    os.rename(os.path.join(d, name), os.path.join(d, name + ".away"))
                self.assertEqual(viewer.json("POST", "/api/knobs", body={"size": 13})[0], 200)
                status, _, changed = viewer.request("GET", "/api/frame")
                self.assertEqual(status, 200)
                self.assertNotEqual(changed, first)
                self.assertEqual(viewer.request("GET", "/api/frame", {"which": "in"})[0], 200)


# A colour configuration of two displays: one a studio's monitor, with a film-like view and the
# samples as they are, and one a projector with a gamma of 2.2.
OCIO_CONFIG = """ocio_profile_version: 2
roles:
  default: linear
  scene_linear: linear
  data: raw
file_rules:
  - !<Rule> {name: Default, colorspace: linear}
displays:
  Monitor:
    - !<View> {name: Film, colorspace: film}
    - !<View> {name: Raw, colorspace: raw}
  Projector:
    - !<View> {name: Gamma, colorspace: gamma22}
active_displays: []
active_views: []
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace> {name: raw, isdata: true}
  - !<ColorSpace>
    name: film
    from_scene_reference: !<ExponentTransform> {value: [1.8, 1.8, 1.8, 1], direction: inverse}
  - !<ColorSpace>
    name: gamma22
    from_scene_reference: !<ExponentTransform> {value: [2.2, 2.2, 2.2, 1], direction: inverse}
"""


class Colour(unittest.TestCase):
    def test_a_png_is_shown_as_its_own_bytes(self):
        with temporary_directory() as d:
            run("oiiotool", "--pattern", "fill:topleft=0.9,0.1,0.3:topright=0.2,0.8,0.05:"
                "bottomleft=0.4,0.6,0.95:bottomright=0.07,0.35,0.5", "64x48", "3", "-d", "uint8",
                "-o", "photo.png", cwd=d)
            with open(os.path.join(d, "photo.png"), "rb") as f:
                own = f.read()
            with Viewer(IOPHOST, "Slatfall", "photo.png", cwd=d) as viewer:
                self.assertEqual(viewer.json("GET", "/api/picture")[1]["colour_space"], "sRGB")
                shown = viewer.request("GET", "/api/frame", {"which": "in"})[2]
            self.assertLessEqual(most_apart(shown, own), 1)

    def test_the_displays_and_views_are_the_configurations(self):
        with temporary_directory() as d:
            with open(os.path.join(d, "config.ocio"), "w") as f:
                f.write(OCIO_CONFIG)
            run("oiiotool", "--pattern", "constant:color=0.25,0.5,1.5", "16x8", "3", "-d", "float",
                "-o", "plate.exr", cwd=d)
            process = subprocess.Popen([IOPHOST, "view", "Slatfall", "plate.exr", "--set", "mix=0"],
                                       cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, env=dict(os.environ, OCIO=os.path.join(d, "config.ocio")))
            with Viewer.attach(process) as viewer:
                status, colour = viewer.json("GET", "/api/colour")
                self.assertEqual(status, 200)
                self.assertEqual(colour["displays"], [{"name": "Monitor", "views": ["Film", "Raw"]},
                                                      {"name": "Projector", "views": ["Gamma"]}])
                self.assertEqual((colour["display"], colour["view"]), ("Monitor", "Film"))
                # name | look | the first pixel's bytes
                cases = [("the default", {}, [0.25, 0.5, 1.5], 1 / 1.8),
                         ("a gamma 2.2 projector", {"display": "Projector", "view": "Gamma"},
                          [0.25, 0.5, 1.5], 1 / 2.2),
                         ("a stop down on it", {"display": "Projector", "view": "Gamma", "exposure": -1},
                          [0.125, 0.25, 0.75], 1 / 2.2),
                         ("the samples as they are", {"view": "Raw"}, [0.25, 0.5, 1.5], 1)]
                for name, look, samples, power in cases:
                    with self.subTest(name):
                        status, _, picture = viewer.request("GET", "/api/frame", look)
                        self.assertEqual(status, 200, picture)
                        wanted = [min(255, round(255 * v ** power)) for v in samples]
                        for got, want in zip(read_png(picture)[3][0][:3], wanted):
                            self.assertAlmostEqual(got, want, delta=1)
                status, answer = viewer.json("GET", "/api/frame", {"display": "Monitor", "view": "Gamma"})
                self.assertEqual((status, answer["error"]), (400, "display Monitor has no view Gamma"))


class CommandLine(unittest.TestCase):
    def test_a_command_line_that_cannot_work_gets_one_line(self):
        with temporary_directory() as d:
            make_picture(os.path.join(d, "in.exr"))
            with socket.socket() as taken:
                taken.bind(("127.0.0.1", 0))
                taken.listen()
                port = str(taken.getsockname()[1])
                cases = [
                    (["Slatfall"], 2, "usage: iophost view NODE IN"),
                    (["Slatfall", "in.exr", "--port", "0"], 2, "--port takes a whole number from 1 to 65535"),
                    (["Slatfall", "in.exr", "--skip-existing"], 2, "--skip-existing goes with render, not view"),
                    (["Slatfall", "in.exr", "--set", "size=x"], 2, "knob size: value 'x' is not an integer"),
                    (["Nothing", "in.exr"], 2, "Nothing"),
                    (["Slatfall", "missing.exr"], 1, "cannot read missing.exr"),
                    (["Slatfall", "in.exr", "--port", port], 1, f"cannot listen on 127.0.0.1:{port}"),
                ]
                for args, status, message in cases:
                    with self.subTest(args=args):
                        done = subprocess.run([IOPHOST, "view", *args], cwd=d, capture_output=True,
                                              text=True, timeout=30)
                        self.assertEqual(done.returncode, status, done.stderr)
                        self.assertEqual(done.stdout, "")
                        lines = [l for l in done.stderr.splitlines() if l.startswith("iophost:")]
                        self.assertEqual(len(lines), 1, done.stderr)
                        self.assertIn(message, lines[0])

    def test_of_a_picture_of_several_parts_the_first_is_shown_and_said_so(self):
        with temporary_directory() as d:
            make_picture(os.path.join(d, "one.exr"))
            make_picture(os.path.join(d, "two.exr"), tint=(0, 1, 0))
            run("oiiotool", "one.exr", "two.exr", "--siappend", "-o", "parts.exr", cwd=d)
            with Viewer(IOPHOST, "Slatfall", "parts.exr", cwd=d) as parts, \
                    Viewer(IOPHOST, "Slatfall", "one.exr", cwd=d) as one:
                self.assertEqual(parts.request("GET", "/api/frame")[2], one.request("GET", "/api/frame")[2])
                _, err = parts.stop(signal.SIGTERM)
            self.assertIn("iophost: note: parts.exr has 2 parts; the viewer shows the first", err)

    def test_it_stops_cleanly_on_sigint_and_sigterm(self):
        with temporary_directory() as d:
            make_picture(os.path.join(d, "in.exr"))
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal=sig.name), Viewer(IOPHOST, "Slatfall", "in.exr", cwd=d) as viewer:
                    self.assertEqual(viewer.request("GET", "/api/frame")[0], 200)
                    status, err = viewer.stop(sig)
                    self.assertEqual(status, -sig)
                    self.assertEqual(err.strip().splitlines()[-1], f"iophost: the viewer stopped ({sig.name})")
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection(("127.0.0.1", viewer.port), timeout=5)
            self.assertEqual(sorted(os.listdir(d)), ["in.exr"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
