# SPDX-License-Identifier: Apache-2.0
"""iophost view's page in a real browser (Chromium, driven by Selenium): the panel as a host draws
it, knobs that change the picture as render would, pixels read, and frames scrubbed."""
import base64
import json
import os
import shlex
import shutil
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from view_test_lib import (Viewer, make_picture, most_apart, read_png, rendered_png, run,
                           temporary_directory)

IOPHOST = sys.argv.pop(1)


def start_browser(profile):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,900",
                     "--disable-dev-shm-usage", "--no-first-run", "--user-data-dir=" + profile,
                     "--force-device-scale-factor=1", "--force-color-profile=srgb"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                            options=options)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temporary_directory()
        cls.dir = cls.tmp.name
        make_picture(os.path.join(cls.dir, "in.exr"))
        for frame in range(1, 6):
            make_picture(os.path.join(cls.dir, f"shot.{frame:04d}.exr"), tint=(1, frame / 5, 0.5))
        cls.profile = tempfile.mkdtemp(prefix="iophost-view-browser-")
        cls.browser = start_browser(cls.profile)
        cls.browser.set_script_timeout(30)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.tmp.cleanup()

    def open(self, viewer):
        self.browser.get(viewer.address)
        self.wait_ready()

    def wait_ready(self):
        WebDriverWait(self.browser, 30).until(
            lambda b: b.find_element(By.ID, "view").get_attribute("data-state") in ("ready", "error"))
        state = self.browser.find_element(By.ID, "view").get_attribute("data-state")
        self.assertEqual(state, "ready", self.browser.find_element(By.ID, "status").text)

    def knob(self, name):
        return self.browser.find_element(By.CSS_SELECTOR, f'fieldset[data-knob="{name}"]')

    def shown_png(self):
        """The bytes of the picture in the element `view`, as the page got them."""
        encoded = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(document.getElementById('view').src).then(r => r.arrayBuffer()).then(b => {
              let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c);
              done(btoa(s));
            });""")
        return base64.b64decode(encoded)

    def test_the_panel_is_drawn_as_the_host_draws_it(self):
        described = json.loads(run(IOPHOST, "panel", "Slatfall", "--json").stdout)
        with Viewer(IOPHOST, "Slatfall", "in.exr", cwd=self.dir) as viewer:
            self.open(viewer)
            boxes = self.browser.find_elements(By.CSS_SELECTOR, "#panel fieldset[data-knob]")
            self.assertEqual([b.get_attribute("data-knob") for b in boxes], [k["name"] for k in described])
            for box, knob in zip(boxes, described):
                with self.subTest(knob=knob["name"]):
                    self.assertEqual(box.get_attribute("data-kind"), knob["kind"])
                    self.assertEqual(box.get_attribute("title"), knob["tooltip"])
                    label = box.find_element(By.CSS_SELECTOR, "label.name").text
                    self.assertEqual(label, knob["label"] or knob["name"])
                    self.assertEqual(box.get_attribute("disabled") is None, knob["enabled"])
                    inputs = [(i.get_attribute("type")) for i in box.find_elements(By.TAG_NAME, "input")]
                    expected = {"color": ["number"] * 4, "float": ["range", "number"], "int": ["number"],
                                "bool": ["checkbox"], "channels": ["text"], "channel": ["text"]}
                    self.assertEqual(inputs, expected[knob["kind"]])
                    if knob["kind"] == "float":
                        slider = box.find_element(By.CSS_SELECTOR, "input[type=range]")
                        self.assertEqual(float(slider.get_attribute("max")), knob["range"]["max"])
            # The host's knobs come after a divider; each line of the panel is one line.
            after_divider = self.browser.execute_script("""
                const hr = document.querySelector('#panel hr.divider');
                const names = [];
                for (let e = hr.nextElementSibling; e; e = e.nextElementSibling)
                  for (const f of e.querySelectorAll('fieldset')) names.push(f.dataset.knob);
                return names;""")
            self.assertEqual(after_divider, [k["name"] for k in described if k["host"]])
            lines = self.browser.execute_script("""
                return [...document.querySelectorAll('#panel .line')].map(
                  l => [...l.querySelectorAll('fieldset')].map(f => f.dataset.knob));""")
            by_line = {}
            for k in described:
                by_line.setdefault(k["line"], []).append(k["name"])
            self.assertEqual(lines, list(by_line.values()))

    def test_knobs_change_the_picture_as_render_makes_it(self):
        with Viewer(IOPHOST, "Slatfall", "in.exr", cwd=self.dir) as viewer:
            self.open(viewer)
            before = self.shown_png()
            self.assertLessEqual(most_apart(before, rendered_png(IOPHOST, self.dir, "Slatfall", "in.exr")), 1)
            # even distribution off enables grow, and on again disables it.
            grow = self.knob("grow")
            self.assertIsNotNone(grow.get_attribute("disabled"))
            self.knob("even_distribution").find_element(By.TAG_NAME, "input").click()
            WebDriverWait(self.browser, 10).until(lambda b: self.knob("grow").get_attribute("disabled") is None)
            self.knob("even_distribution").find_element(By.TAG_NAME, "input").click()
            WebDriverWait(self.browser, 10).until(lambda b: self.knob("grow").get_attribute("disabled") is not None)
            # size typed, as a user types it.
            field = self.knob("size").find_element(By.TAG_NAME, "input")
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys("12", Keys.TAB)
            self.wait_ready()
            WebDriverWait(self.browser, 10).until(lambda b: "size=12" in b.find_element(By.ID, "command").text)
            self.wait_ready()
            after = self.shown_png()
            self.assertNotEqual(after, before)
            self.assertLessEqual(most_apart(after, rendered_png(IOPHOST, self.dir, "Slatfall", "in.exr",
                                                                "--set", "size=12")), 1)
            # mix dragged: the picture follows the slider.
            slider = self.knob("mix").find_element(By.CSS_SELECTOR, "input[type=range]")
            ActionChains(self.browser).click_and_hold(slider).move_by_offset(-20, 0).move_by_offset(-20, 0).release().perform()
            WebDriverWait(self.browser, 10).until(lambda b: "mix=" in b.find_element(By.ID, "command").text)
            self.wait_ready()
            mix = {k["name"]: k for k in viewer.json("GET", "/api/panel")[1]}["mix"]["value"]
            self.assertLess(mix, 1)
            shown_mix = self.knob("mix").find_element(By.CSS_SELECTOR, "input[type=number]").get_attribute("value")
            self.assertAlmostEqual(float(shown_mix), mix, places=6)
            reference = rendered_png(IOPHOST, self.dir, "Slatfall", "in.exr", "--set", "size=12",
                                     "--set", f"mix={shown_mix}")
            self.assertLessEqual(most_apart(self.shown_png(), reference), 1)
            # IN and back.
            self.browser.find_element(By.ID, "show-in").click()
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "view").get_attribute("data-which") == "in")
            self.wait_ready()
            self.assertEqual(self.shown_png(), viewer.request("GET", "/api/frame", {"which": "in"})[2])

    def test_a_knob_dragged_keeps_showing_new_pictures(self):
        make_picture(os.path.join(self.dir, "wide.exr"), 1600, 900)
        with Viewer(IOPHOST, "Slatfall", "wide.exr", "--set", "size=9", cwd=self.dir) as viewer:
            self.open(viewer)
            slider = self.knob("mix").find_element(By.CSS_SELECTOR, "input[type=range]")
            self.browser.execute_script("""
                const slider = arguments[0], view = document.getElementById('view');
                slider.addEventListener('pointerdown', () => { window.drawnAtPress = Number(view.dataset.drawn); });
                slider.addEventListener('pointerup', () => { window.drawnAtRelease = Number(view.dataset.drawn); });""",
                                        slider)
            drag = ActionChains(self.browser, duration=10).click_and_hold(slider)
            for _ in range(60):  # three seconds of a hand's small moves
                drag.move_by_offset(-1, 0).pause(0.05)
            drag.release().perform()
            drawn = self.browser.execute_script("return window.drawnAtRelease - window.drawnAtPress")
            self.assertGreaterEqual(drawn, 3, "pictures shown while the knob was dragged")
            self.wait_ready()
            # The last picture is of the values the drag left.
            scale = self.browser.find_element(By.ID, "view").get_attribute("data-scale")
            self.assertEqual(self.shown_png(), viewer.request("GET", "/api/frame", {"scale": scale})[2])

    def test_a_value_refused_is_shown_refused_and_reset_and_undo_put_values_back(self):
        with Viewer(IOPHOST, "Slatfall", "in.exr", "--mask", "in.exr", "--set", "size=7",
                    cwd=self.dir) as viewer:
            self.open(viewer)
            options = self.browser.execute_script(
                "return [...document.getElementById('mask-channel-names').options].map(o => o.value)")
            self.assertEqual(options, ["none", "R", "G", "B", "A"])
            cases = [("mask_channel", "Z", "the mask has no channel 'Z'", "none"),
                     ("size", "2.5", "knob size: value '2.5' is not an integer", "7")]
            for name, typed, said, kept in cases:
                with self.subTest(knob=name):
                    field = self.knob(name).find_element(By.TAG_NAME, "input")
                    field.send_keys(Keys.CONTROL, "a")
                    field.send_keys(typed, Keys.TAB)
                    WebDriverWait(self.browser, 10).until(lambda b: self.knob(name).get_attribute("data-refused") == "true")
                    self.assertIn(said, self.browser.find_element(By.ID, "status").text)
                    self.assertEqual(self.knob(name).find_element(By.TAG_NAME, "input").get_attribute("value"), kept)
                    self.assertEqual(str({k["name"]: k["value"] for k in viewer.json("GET", "/api/panel")[1]}[name]), kept)
            # An edit, a reset to the default, and both undone and redone by the keyboard.
            size = lambda: {k["name"]: k["value"] for k in viewer.json("GET", "/api/panel")[1]}["size"]
            field = self.knob("size").find_element(By.TAG_NAME, "input")
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys("12", Keys.TAB)
            WebDriverWait(self.browser, 10).until(lambda b: size() == 12)
            self.knob("size").find_element(By.CSS_SELECTOR, "button[data-action=reset]").click()
            default = json.loads(run(IOPHOST, "panel", "Slatfall", "--json").stdout)
            default = int({k["name"]: k for k in default}["size"]["default"])
            WebDriverWait(self.browser, 10).until(lambda b: size() == default)
            body = self.browser.find_element(By.TAG_NAME, "body")
            for keys, wanted in (((Keys.CONTROL, "z"), 12), ((Keys.CONTROL, "z"), 7),
                                 ((Keys.CONTROL, Keys.SHIFT, "z"), 12)):
                body.send_keys(*keys)
                WebDriverWait(self.browser, 10).until(lambda b: size() == wanted, f"undo to {wanted}")
                self.wait_ready()
                self.assertEqual(self.knob("size").find_element(By.TAG_NAME, "input").get_attribute("value"), str(wanted))

    def test_keys_set_on_the_page_render_as_the_command_line_shown(self):
        with Viewer(IOPHOST, "Slatfall", "shot.####.exr", "--set", "size=6", cwd=self.dir) as viewer:
            self.open(viewer)
            body = self.browser.find_element(By.TAG_NAME, "body")
            frame = lambda: self.browser.find_element(By.ID, "frame").get_attribute("value")
            key = self.knob("offset").find_element(By.CSS_SELECTOR, "button[data-action=key]")
            key.click()  # a key at frame 1, at the value there
            WebDriverWait(self.browser, 10).until(lambda b: "offset@1=0" in b.find_element(By.ID, "command").text)
            body.send_keys(Keys.END)
            WebDriverWait(self.browser, 10).until(lambda b: frame() == "5")
            self.wait_ready()
            field = self.knob("offset").find_element(By.TAG_NAME, "input")
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys("8", Keys.TAB)  # keyed, an edit at frame 5 keys it there
            WebDriverWait(self.browser, 10).until(lambda b: "offset@5=8" in b.find_element(By.ID, "command").text)
            ticks = self.browser.execute_script(
                "return [...document.querySelectorAll('#marks .key-tick')].map(t => t.dataset.frame)")
            self.assertEqual(ticks, ["1", "5"])
            body.send_keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT)
            WebDriverWait(self.browser, 10).until(lambda b: frame() == "3")
            self.wait_ready()
            WebDriverWait(self.browser, 10).until(
                lambda b: self.knob("offset").find_element(By.TAG_NAME, "input").get_attribute("value") == "4")
            self.assertNotIn("on", self.knob("offset").find_element(
                By.CSS_SELECTOR, "button[data-action=key]").get_attribute("class"))
            words = shlex.split(self.browser.find_element(By.ID, "command").text)
            with tempfile.TemporaryDirectory() as out:
                run(IOPHOST, *words[1:4], os.path.join(out, "out.####.exr"), *words[5:], "--quiet", cwd=self.dir)
                run("oiiotool", os.path.join(out, "out.0003.exr"), "--ch", "R,G,B", "--colorconvert",
                    "linear", "sRGB", "-d", "uint8", "-o", os.path.join(out, "out.png"))
                with open(os.path.join(out, "out.png"), "rb") as f:
                    self.assertLessEqual(most_apart(viewer.request("GET", "/api/frame", {"frame": 3})[2],
                                                    f.read()), 1)

    def test_two_tabs_stay_in_step(self):
        with Viewer(IOPHOST, "Slatfall", "in.exr", "--set", "size=7", cwd=self.dir) as viewer:
            self.open(viewer)
            first = self.browser.current_window_handle
            self.browser.switch_to.new_window("tab")
            self.open(viewer)
            second = self.browser.current_window_handle
            field = lambda name: self.knob(name).find_element(By.CSS_SELECTOR, "input")

            def edit_in(tab, name, value):
                self.browser.switch_to.window(tab)
                field(name).send_keys(Keys.CONTROL, "a")
                field(name).send_keys(value, Keys.TAB)

            def shows(tab, name, value):
                self.browser.switch_to.window(tab)
                WebDriverWait(self.browser, 3).until(lambda b: field(name).get_attribute("value") == value,
                                                     f"{name} {value} shown")
                self.wait_ready()
                scale = self.browser.find_element(By.ID, "view").get_attribute("data-scale")
                self.assertEqual(self.shown_png(), viewer.request("GET", "/api/frame", {"scale": scale})[2])

            edit_in(first, "size", "12")
            shows(second, "size", "12")
            edit_in(second, "size", "4")
            shows(first, "size", "4")
            # A field being edited is left alone by another tab's change, and follows once left.
            self.browser.switch_to.window(second)
            field("size").click()
            edit_in(first, "size", "15")
            self.browser.switch_to.window(second)
            WebDriverWait(self.browser, 3).until(
                lambda b: b.execute_script("return document.getElementById('view').dataset.state") == "ready"
                and "size=15" in b.find_element(By.ID, "command").text)
            self.assertEqual(self.browser.execute_script("return document.activeElement"), field("size"))
            self.assertEqual(field("size").get_attribute("value"), "4")
            self.browser.execute_script("arguments[0].blur()", field("size"))
            WebDriverWait(self.browser, 3).until(lambda b: field("size").get_attribute("value") == "15")
            self.browser.close()
            self.browser.switch_to.window(first)

    def shown_rows(self):
        """The mean of each row of the picture shown, as the page got it."""
        width, _, channels, rows = read_png(self.shown_png())
        return [sum(row[0::channels]) / width for row in rows]

    def test_what_is_drawn_is_filtered_placed_and_seen_through_the_look(self):
        # Rows on and off, a line each, and a crop inside a wider format, with pixels twice as
        # wide as they are high.
        run("oiiotool", "--pattern", "checker:width=2000:height=1:color1=1,1,1:color2=0,0,0", "1000x600",
            "3", "-d", "half", "--attrib", "PixelAspectRatio", "2", "--fullsize", "1200x700+0+0",
            "--origin", "+100+50", "-o", "lines.exr", cwd=self.dir)
        run("oiiotool", "--pattern", "constant:color=1", "1000x600", "1", "--chnames", "A", "-d", "half",
            "--origin", "+100+50", "--fullsize", "1200x700+0+0", "-o", "matte.exr", cwd=self.dir)
        with Viewer(IOPHOST, "Slatfall", "lines.exr", "--set", "mix=0", "--mask", "matte.exr",
                    cwd=self.dir) as viewer:
            self.open(viewer)
            rows = self.shown_rows()[1:-1]
            mean = sum(rows) / len(rows)
            spread = (sum((r - mean) ** 2 for r in rows) / len(rows)) ** 0.5
            self.assertLess(spread, 20, "rows of the shown picture differ: false bands")
            box = lambda id: self.browser.execute_script(
                "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                "return [r.left, r.top, r.width, r.height];", id)
            left, top, width, height = box("view")
            self.assertAlmostEqual(width / height, 2 * 1000 / 600, delta=0.02)
            f_left, f_top, f_width, f_height = box("format")
            self.assertAlmostEqual(f_width / f_height, 2 * 1200 / 700, delta=0.02)
            zoom = f_height / 700
            self.assertAlmostEqual(left - f_left, 2 * 100 * zoom, delta=1.5)
            self.assertAlmostEqual(top - f_top, 50 * zoom, delta=1.5)
            # The look: a stop down darkens what is shown, with the display's own choices.
            displays = self.browser.execute_script(
                "return [...document.querySelector('[data-view=display]').options].map(o => o.value)")
            self.assertEqual(displays, ["sRGB"])
            views = self.browser.execute_script(
                "return [...document.querySelector('[data-view=ocio-view]').options].map(o => o.value)")
            self.assertEqual(views, ["Standard", "Raw"])
            drawn = int(self.browser.find_element(By.ID, "view").get_attribute("data-drawn"))
            exposure = self.browser.find_element(By.CSS_SELECTOR, "[data-view=exposure]")
            exposure.send_keys(Keys.CONTROL, "a")
            exposure.send_keys("-1", Keys.TAB)
            WebDriverWait(self.browser, 10).until(
                lambda b: int(b.find_element(By.ID, "view").get_attribute("data-drawn")) > drawn)
            self.wait_ready()
            self.assertLess(sum(self.shown_rows()) / len(rows), mean * 0.9)
            # The mask, over its own window.
            self.browser.find_element(By.ID, "show-mask").click()
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "view").get_attribute("data-which") == "mask")
            self.wait_ready()
            self.assertEqual(box("view"), [left, top, width, height])

    def test_play_keeps_to_the_in_and_out_points_and_says_its_rate(self):
        with Viewer(IOPHOST, "Slatfall", "shot.####.exr", cwd=self.dir) as viewer:
            self.open(viewer)
            body = self.browser.find_element(By.TAG_NAME, "body")
            frame = lambda: self.browser.find_element(By.ID, "view").get_attribute("data-frame")
            for key, at in ((Keys.ARROW_RIGHT, "2"), ("i", "2"), (Keys.ARROW_RIGHT, "3"),
                            (Keys.ARROW_RIGHT, "4"), ("o", "4")):
                body.send_keys(key)
                WebDriverWait(self.browser, 10).until(lambda b: frame() == at)
            time_box = self.browser.find_element(By.ID, "time")
            self.assertEqual((time_box.get_attribute("data-in"), time_box.get_attribute("data-out")), ("2", "4"))
            self.browser.find_element(By.ID, "play").click()
            seen = set()
            for _ in range(30):
                seen.add(frame())
                self.browser.execute_script("return new Promise(r => setTimeout(r, 50))")
            self.browser.find_element(By.ID, "play").click()
            self.assertLessEqual(seen, {"2", "3", "4"})  # frames dropped, never one outside
            self.assertGreater(len(seen), 1)
            rate = self.browser.find_element(By.ID, "rate")
            self.assertGreater(float(rate.get_attribute("data-rate")), 0)
            self.assertRegex(rate.text, r"^(24 fps|[0-9.]+ of 24 fps, frames dropped)$")

    def test_a_png_on_screen_at_1_to_1_is_the_files_own_bytes(self):
        run("oiiotool", "--pattern", "fill:topleft=0.9,0.1,0.3:topright=0.2,0.8,0.05:"
            "bottomleft=0.4,0.6,0.95:bottomright=0.07,0.35,0.5", "200x120", "3", "-d", "uint8",
            "-o", "photo.png", cwd=self.dir)
        with open(os.path.join(self.dir, "photo.png"), "rb") as f:
            _, _, channels, own = read_png(f.read())
        with Viewer(IOPHOST, "Slatfall", "photo.png", cwd=self.dir) as viewer:
            self.open(viewer)
            self.browser.find_element(By.ID, "show-in").click()
            self.browser.find_element(By.TAG_NAME, "body").send_keys("1")
            WebDriverWait(self.browser, 10).until(lambda b: b.find_element(By.ID, "zoom").text == "100%")
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "view").get_attribute("data-which") == "in")
            self.wait_ready()
            left, top = (round(v) for v in self.browser.execute_script(
                "const r = document.getElementById('view').getBoundingClientRect(); return [r.left, r.top];"))
            _, _, screen_channels, screen = read_png(self.browser.get_screenshot_as_png())
            for x, y in ((5, 5), (100, 60), (190, 110), (37, 90)):
                with self.subTest(x=x, y=y):
                    shown = screen[top + y][screen_channels * (left + x):screen_channels * (left + x) + 3]
                    file = own[y][channels * x:channels * x + 3]
                    for a, b in zip(shown, file):
                        self.assertAlmostEqual(a, b, delta=1)

    def test_the_pixel_under_the_pointer_is_read(self):
        with Viewer(IOPHOST, "Slatfall", "in.exr", "--set", "size=3", cwd=self.dir) as viewer:
            self.open(viewer)
            view = self.browser.find_element(By.ID, "view")
            ActionChains(self.browser).move_to_element_with_offset(view, 30, -40).perform()
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "pixel-where").text.startswith("x "))
            where = self.browser.find_element(By.ID, "pixel-where").text
            x, y = (int(part.split()[1]) for part in where.split(", "))
            # 30 and 40 screen pixels from the centre of the fitted 320x240 picture
            zoom = self.browser.execute_script("return arguments[0].getBoundingClientRect().width", view) / 320
            self.assertEqual((x, y), (int(160 + 30 / zoom), int(120 - 40 / zoom)))
            answer = viewer.json("GET", "/api/pixel", {"x": x, "y": y})[1]
            rows = self.browser.find_elements(By.CSS_SELECTOR, "#pixel tbody tr")
            shown = {r.get_attribute("data-channel"): [c.text for c in r.find_elements(By.TAG_NAME, "td")[1:]]
                     for r in rows}
            self.assertEqual(sorted(shown), ["A", "B", "G", "R"])
            for channel, (in_text, out_text) in shown.items():
                self.assertAlmostEqual(float(in_text), answer["in"][channel], delta=abs(answer["in"][channel]) * 1e-7)
                self.assertAlmostEqual(float(out_text), answer["out"][channel], delta=abs(answer["out"][channel]) * 1e-7)

    def test_a_keyed_knob_is_scrubbed(self):
        with Viewer(IOPHOST, "Slatfall", "shot.####.exr", "--key", "offset@1=0", "--key", "offset@5=8",
                    "--set", "size=6", cwd=self.dir) as viewer:
            self.open(viewer)
            offset = self.knob("offset")
            # Keyed, it is edited at a frame, which sets its key there: the key here is lit.
            self.assertIsNone(offset.get_attribute("disabled"))
            self.assertIn("on", offset.find_element(By.CSS_SELECTOR, "button[data-action=key]").get_attribute("class"))
            self.assertEqual(offset.find_element(By.TAG_NAME, "input").get_attribute("value"), "0")
            slider = self.browser.find_element(By.ID, "frame-slider")
            slider.send_keys(Keys.END)
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "view").get_attribute("data-frame") == "5")
            self.wait_ready()
            WebDriverWait(self.browser, 10).until(
                lambda b: self.knob("offset").find_element(By.TAG_NAME, "input").get_attribute("value") == "8")
            self.assertEqual(self.browser.find_element(By.ID, "frame").get_attribute("value"), "5")
            reference = rendered_png(IOPHOST, self.dir, "Slatfall", "shot.0005.exr", "--set", "size=6",
                                     "--set", "offset=8")
            self.assertLessEqual(most_apart(self.shown_png(), reference), 1)
            slider.send_keys(Keys.LEFT, Keys.LEFT)
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "view").get_attribute("data-frame") == "3")
            self.wait_ready()
            offset = self.knob("offset").find_element(By.TAG_NAME, "input").get_attribute("value")
            self.assertEqual(offset, "4")  # the value at frame 3, though frame 4's came on the way


if __name__ == "__main__":
    unittest.main(verbosity=2)
