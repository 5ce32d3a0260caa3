# SPDX-License-Identifier: Apache-2.0
"""iophost view over nodes other than Slatfall: nodes that read other rows of their input, or
make less than it, show what render makes and what a reference computed here gives; a node
that ends the process or crashes ends the viewer in one line naming it; a change the node
refuses is refused; its words are its own; a task cap leaves the viewer answering."""
import os
import signal
import subprocess
import sys
import unittest

from view_test_lib import Viewer, most_apart, read_png, run, temporary_directory

IOPHOST, OTHER_ROWS, FAULTY, THREAD_CAP, CHATTY = sys.argv[1:6]
del sys.argv[1:6]

WIDTH, HEIGHT = 8, 40


def dumped(path):
    """{(x, scan line): [samples]} of a picture, as oiiotool prints them."""
    pixels = {}
    for line in run("oiiotool", "--info", "--dumpdata", path).stdout.splitlines():
        line = line.strip()
        if line.startswith("Pixel ("):
            at, values = line[len("Pixel ("):].split("):")
            x, y = (int(v) for v in at.split(","))
            pixels[(x, y)] = [float(v) for v in values.split()]
    return pixels


# Scan lines count down from the top, the nodes' rows up from the bottom.
def vblur(picture, x, s, radius=2):
    rows = [picture[(x, min(HEIGHT - 1, max(0, s - dy)))] for dy in range(-radius, radius + 1)]
    return [sum(r[c] for r in rows) / len(rows) for c in range(3)]


def row_shift(picture, x, s, shift=5):
    return picture[(x, s + shift)] if s + shift < HEIGHT else [0.0, 0.0, 0.0]


def far_row(picture, x, s, distance=25):
    far = (HEIGHT - 1 - s + distance) % HEIGHT
    return [a + b for a, b in zip(picture[(x, s)], picture[(x, HEIGHT - 1 - far)])]


def shrink_box(picture, x, s):
    inside = 2 <= x < WIDTH - 1 and 2 <= s <= HEIGHT - 4
    return picture[(x, s)] if inside else [0.0, 0.0, 0.0]


NODES = (("VBlur", ["--set", "radius=2"], vblur),
         ("ShrinkBox", [], shrink_box),
         ("NoInfo", [], lambda picture, x, s: [0.0, 0.0, 0.0]),
         ("RowShift", ["--set", "shift=5"], row_shift),
         ("FarRow", ["--set", "distance=25"], far_row))


class Nodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temporary_directory()
        cls.dir = cls.tmp.name
        cls.picture = os.path.join(cls.dir, "in.exr")
        run("oiiotool", "--pattern", "fill:topleft=0.1,0.9,0.3:topright=0.7,0.2,0.5:"
            "bottomleft=0.4,0.6,0.8:bottomright=0.05,0.35,0.95", f"{WIDTH}x{HEIGHT}", "3",
            "--chnames", "R,G,B", "-d", "float", "-o", cls.picture)
        cls.read = dumped(cls.picture)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_nodes_that_read_other_rows_show_what_render_makes_and_the_reference(self):
        for node, sets, reference in NODES:
            with self.subTest(node=node):
                out = os.path.join(self.dir, node + ".exr")
                run(IOPHOST, "--plugin", OTHER_ROWS, "render", node, self.picture, out, "--quiet",
                    *sets)
                rendered = dumped(out)
                shown_png = os.path.join(self.dir, node + ".png")
                run("oiiotool", out, "--colorconvert", "linear", "sRGB", "-d", "uint8", "-o",
                    shown_png)
                with Viewer(IOPHOST, "--plugin", OTHER_ROWS, node, self.picture, *sets) as viewer:
                    status, headers, picture = viewer.request("GET", "/api/frame")
                    self.assertEqual((status, headers["Content-Type"]), (200, "image/png"))
                    with open(shown_png, "rb") as f:
                        self.assertLessEqual(most_apart(picture, f.read()), 1, node)
                    for (x, s), samples in sorted(rendered.items()):
                        status, answer = viewer.json("GET", "/api/pixel", {"x": x, "y": s})
                        self.assertEqual(status, 200)
                        shown = [answer["out"][c] for c in "RGB"]
                        for a, b in zip(shown, samples):  # oiiotool prints nine places
                            self.assertAlmostEqual(a, b, delta=1e-8, msg=f"{node} at {x},{s}")
                        for a, b in zip(shown, reference(self.read, x, s)):
                            self.assertAlmostEqual(a, b, delta=1e-6, msg=f"{node} at {x},{s}")
                    self.assertEqual(viewer.stop()[0], -signal.SIGINT)

    def test_a_node_that_ends_the_process_or_crashes_ends_the_viewer_in_one_line(self):
        cases = (("ExitsWhileRendering", 1,
                  "iophost: error: a library ended the process while making frame 1 in the viewer"),
                 ("CrashesWhileRendering", -signal.SIGSEGV,
                  "iophost: error: node CrashesWhileRendering crashed while rendering frame 1 "
                  "in the viewer (SIGSEGV)"))
        tall = os.path.join(self.dir, "tall.exr")
        run("oiiotool", "--pattern", "constant:color=0.5,0.5,0.5", "16x200", "3", "-d", "float",
            "-o", tall)
        for node, status, said in cases:
            with self.subTest(node=node):
                with Viewer(IOPHOST, "--plugin", FAULTY, node, tall) as viewer:
                    with self.assertRaises(OSError):  # the answer never comes
                        viewer.request("GET", "/api/frame")
                    _, err = viewer.process.communicate(timeout=20)
                    self.assertEqual(viewer.process.returncode, status, err)
                    self.assertEqual(err.splitlines()[-1], said, err)
                    self.assertNotIn("corrupted", err)

    def test_a_change_the_node_refuses_is_refused_naming_the_node_and_the_knob(self):
        with Viewer(IOPHOST, "--plugin", FAULTY, "RefusesOddLevels", self.picture) as viewer:
            status, answer = viewer.json("POST", "/api/knobs", body={"level": 3})
            self.assertEqual(status, 400)
            self.assertEqual(answer["error"], "node RefusesOddLevels failed when told that knob "
                             "level changed: level must be even")
            self.assertEqual(viewer.json("POST", "/api/knobs", body={"level": 4})[0], 200)
            self.assertEqual(viewer.request("GET", "/api/frame")[0], 200)

    def test_a_nodes_words_are_its_own_in_the_viewer_too(self):
        tall = os.path.join(self.dir, "chatty.exr")
        run("oiiotool", "--pattern", "constant:color=0.5,0.5,0.5", "8x40", "3", "-d", "float",
            "-o", tall)
        with Viewer(IOPHOST, "--plugin", CHATTY, "Chatty", tall) as viewer:
            self.assertEqual(viewer.request("GET", "/api/frame")[0], 200)
            status, err = viewer.stop()
        self.assertEqual(status, -signal.SIGINT)
        lines = err.splitlines()
        for y in range(0, 40, 10):
            self.assertEqual(lines.count(f"iophost: node Chatty: row {y} made"), 1, err)
        self.assertEqual(lines.count("iophost: node Chatty: validated"), 1, err)
        self.assertEqual(lines.count("iophost: node Chatty: first row, no line break"), 1, err)

    def test_the_look_changes_with_no_new_render(self):
        plate = os.path.join(self.dir, "grey.exr")
        run("oiiotool", "--pattern", "constant:color=0.1,0.2,0.4", "8x40", "3", "-d", "float",
            "-o", plate)
        linear = lambda byte: (byte / 255 / 12.92 if byte / 255 <= 0.04045
                               else ((byte / 255 + 0.055) / 1.055) ** 2.4)
        with Viewer(IOPHOST, "--plugin", CHATTY, "Chatty", plate) as viewer:
            def first_pixel(**look):
                status, _, picture = viewer.request("GET", "/api/frame", look)
                self.assertEqual(status, 200)
                return read_png(picture)[3][0][:3]

            plain = first_pixel()
            for exposure in (1, -1):  # a stop up twice the light, a stop down half
                shown = first_pixel(exposure=exposure)
                for a, b in zip(plain, shown):
                    self.assertAlmostEqual(linear(b) / linear(a), 2 ** exposure, delta=0.05)
            self.assertEqual(first_pixel(view="Raw"), bytes(round(v * 255) for v in (0.1, 0.2, 0.4)))
            self.assertEqual(first_pixel(view="Raw", gamma=2),
                             bytes(round(v ** 0.5 * 255) for v in (0.1, 0.2, 0.4)))
            first_pixel(channel="G")
            first_pixel(which="in")
            status, err = viewer.stop()
        self.assertEqual(err.splitlines().count("iophost: node Chatty: row 0 made"), 1, err)

    def test_under_a_task_cap_the_viewer_answers(self):
        environment = dict(os.environ, LD_PRELOAD=THREAD_CAP,
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                           ":verify_asan_link_order=0")
        for cap in (7, 9, 11, 13):
            with self.subTest(cap=cap):
                environment["IOPHOST_TEST_THREAD_CAP"] = str(cap)
                process = subprocess.Popen(
                    [IOPHOST, "view", "Slatfall", self.picture], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, text=True, env=environment)
                try:
                    viewer = Viewer.attach(process)
                    status, _, _ = viewer.request("GET", "/api/frame", timeout=20)
                    self.assertEqual(status, 200)
                    self.assertEqual(viewer.stop()[0], -signal.SIGINT)
                except (OSError, AssertionError) as e:
                    if process.poll() is None:
                        process.kill()
                    _, err = process.communicate()
                    raise AssertionError(f"{e}; the viewer said: {err}") from e
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate()


if __name__ == "__main__":
    unittest.main()
