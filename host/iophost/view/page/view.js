// SPDX-License-Identifier: Apache-2.0
// The viewer's page: the node's panel drawn from GET /api/panel, and OUT (or IN) redrawn from
// GET /api/frame as knobs, frames and the view change.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const $ = (id) => document.getElementById(id);
const view = $("view");
const stage = $("stage");

const state = {
  picture: null,     // GET /api/picture: frames, windows, channels
  frame: 0,
  which: "out",
  channel: "",
  look: { exposure: 0, gamma: 1, display: "", view: "" },  // how the picture reaches the screen
  zoom: 1, panX: 0, panY: 0, fitted: true,
  knobs: new Map(),  // name: the knob's controls
  pending: {},       // edits not yet sent
  values: new Map(), // name: the knob's value as the node has it at this frame
  keyFrames: [],     // the frames that any knob has a key at
  undone: [],        // edits undone, the last first to be done again
  history: [],       // edits done: { values before, values after, when }
  inFrame: null, outFrame: null,  // the part of the frames that play goes over
  dragging: null,                 // the knob whose slider is held
  changes: null,                  // the server's count of changes, as last heard
  ownChanges: -1,                 // the count after this page's latest change
  posting: false,
  frameRequest: null, // the picture on its way
  drawAgain: false,   // something changed since it was asked for
  drawn: 0,           // pictures shown
  panelsAsked: 0,    // GET /api/panel in flight for frames gone to
  shownScale: 0,
  playing: false,
  pointer: null,     // the picture's pixel under the pointer
};

function url(path, params) {
  const query = new URLSearchParams(params || {});
  query.set("token", token);
  return path + "?" + query.toString();
}

async function api(path, params, options) {
  const response = await fetch(url(path, params), options);
  const body = await response.json().catch(() => ({ error: "the answer is not JSON" }));
  if (!response.ok) throw new Error(body.error || "HTTP " + response.status);
  // A change this page made is one GET /api/changes need not tell it of.
  const made = response.headers.get("X-Changes");
  if (made !== null) state.ownChanges = Math.max(state.ownChanges, Number(made));
  return body;
}

// A line in the header; an error a later picture mends (`from` "picture") goes with it.
function say(text, kind, from) {
  $("status").textContent = text;
  $("status").dataset.kind = kind || "";
  $("status").dataset.from = from || "";
}

// The shortest decimal that reads back as the same 32-bit float: the sample as the file holds it.
function floatText(v) {
  if (!Number.isFinite(v)) return String(v);
  for (let digits = 1; digits <= 9; ++digits) {
    const text = v.toPrecision(digits);
    if (Math.fround(Number(text)) === Math.fround(v)) return String(Number(text));
  }
  return String(v);
}

// ---- the panel ----

function labelFor(knob) {
  const label = document.createElement("label");
  label.className = "name";
  label.textContent = knob.label === null ? knob.name : knob.label;
  return label;
}

function numberInput(step) {
  const input = document.createElement("input");
  input.type = "number";
  input.step = step;
  return input;
}

function srgb(v) {
  const c = Math.min(1, Math.max(0, v));
  return Math.round(255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * Math.pow(c, 1 / 2.4) - 0.055));
}

// The controls of one knob, in a fieldset that carries its name, kind and tooltip.
function knobControl(knob) {
  const box = document.createElement("fieldset");
  box.className = "knob";
  box.dataset.knob = knob.name;
  box.dataset.kind = knob.kind;
  box.title = knob.tooltip;
  const label = labelFor(knob);
  box.append(label);
  const control = { knob, box, inputs: [], set: null };
  const edit = (value, dragged) => changed(knob.name, value, dragged ? "dragged" : "");
  const enforced = knob.range && knob.range.enforced;
  const clamp = (v) => (enforced ? Math.min(knob.range.max, Math.max(knob.range.min, v)) : v);
  if (knob.kind === "float") {
    const slider = document.createElement("input");
    slider.type = "range";
    const min = knob.range ? knob.range.min : 0, max = knob.range ? knob.range.max : 1;
    slider.min = min; slider.max = max; slider.step = "any";
    const field = numberInput("any");
    if (enforced) { field.min = min; field.max = max; }
    slider.addEventListener("pointerdown", () => { state.dragging = knob.name; });
    slider.addEventListener("pointerup", () => { state.dragging = null; });
    slider.addEventListener("input", () => { field.value = floatText(Number(slider.value)); edit(Number(slider.value), true); });
    field.addEventListener("change", () => {
      if (field.value === "") return restore(knob.name);
      const v = clamp(Number(field.value));
      field.value = floatText(v);
      slider.value = v;
      edit(v);
    });
    box.append(slider, field);
    control.inputs = [slider, field];
    control.set = (v) => { slider.value = v; if (document.activeElement !== field) field.value = floatText(v); };
  } else if (knob.kind === "int") {
    const field = numberInput("1");
    if (enforced) { field.min = knob.range.min; field.max = knob.range.max; }
    // What is no whole number goes as typed, for the node to refuse with its reason.
    field.addEventListener("change", () => {
      if (field.value.trim() === "") return restore(knob.name);
      const v = Number(field.value);
      edit(Number.isInteger(v) ? clamp(v) : field.value);
    });
    box.append(field);
    control.inputs = [field];
    control.set = (v) => { if (document.activeElement !== field) field.value = v; };
  } else if (knob.kind === "bool") {
    const check = document.createElement("input");
    check.type = "checkbox";
    check.addEventListener("change", () => edit(check.checked));
    label.htmlFor = check.id = "knob-" + knob.name;
    box.append(check);
    control.inputs = [check];
    control.set = (v) => { check.checked = v; };
  } else if (knob.kind === "color") {
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    box.append(swatch);
    const fields = [0, 1, 2, 3].map((i) => {
      const field = numberInput("any");
      field.setAttribute("aria-label", knob.name + " " + "rgba"[i]);
      field.addEventListener("change", () => {
        if (fields.some((f) => f.value === "")) return restore(knob.name);
        edit(fields.map((f) => clamp(Number(f.value))));
      });
      return field;
    });
    box.append(...fields);
    control.inputs = fields;
    control.set = (v) => {
      v.forEach((c, i) => { if (document.activeElement !== fields[i]) fields[i].value = floatText(c); });
      swatch.style.background = "rgb(" + srgb(v[0]) + "," + srgb(v[1]) + "," + srgb(v[2]) + ")";
    };
  } else {  // channel names
    const field = document.createElement("input");
    field.type = "text";
    field.setAttribute("list", knob.name === "mask_channel" ? "mask-channel-names" : "channel-names");
    field.addEventListener("change", () => edit(field.value));
    box.append(field);
    control.inputs = [field];
    control.set = (v) => { if (document.activeElement !== field) field.value = v; };
  }
  // A field being edited is left alone; once left, it shows the knob's value again.
  for (const input of control.inputs) {
    input.addEventListener("blur", () => setTimeout(() => {
      if (!(knob.name in state.pending) && document.activeElement !== input) restore(knob.name);
    }, 0));
  }
  const key = document.createElement("button");
  key.type = "button";
  key.className = "key";
  key.dataset.action = "key";
  key.textContent = "\u25c6";
  key.title = "Set or remove a key at this frame";
  key.addEventListener("click", () => toggleKey(knob.name));
  const reset = document.createElement("button");
  reset.type = "button";
  reset.className = "reset";
  reset.dataset.action = "reset";
  reset.textContent = "\u21ba";
  reset.title = "Back to the default, " + knob.default;
  reset.addEventListener("click", () => edit(knob.default));
  box.append(key, reset);
  control.keyButton = key;
  return control;
}

// A field left empty shows the knob's value again.
function restore(name) {
  const control = state.knobs.get(name);
  if (control && state.values.has(name)) control.set(state.values.get(name));
}

function drawPanel(knobs) {
  const form = $("panel");
  form.textContent = "";
  state.knobs.clear();
  let line = null, lineNumber = null, host = false;
  for (const knob of knobs) {
    if (knob.host && !host) {
      host = true;
      const divider = document.createElement("hr");
      divider.className = "divider";
      form.append(divider);
      line = null;
    }
    if (!line || knob.line !== lineNumber) {
      line = document.createElement("div");
      line.className = "line";
      lineNumber = knob.line;
      form.append(line);
    }
    const control = knobControl(knob);
    line.append(control.box);
    state.knobs.set(knob.name, control);
  }
  showPanel(knobs);
}

// Values and states as the node has them now. Another page's change (`told`) leaves the knobs
// this page is editing as they are.
function showPanel(knobs, told) {
  const keyFrames = new Set();
  for (const knob of knobs) {
    const control = state.knobs.get(knob.name);
    if (!control) continue;
    const editing = knob.name in state.pending || (told && state.dragging === knob.name);
    if (!editing) {
      state.values.set(knob.name, knob.value);
      control.set(knob.value);
    }
    // A keyed knob is edited at this frame, which sets its key here; an expression's is not.
    control.box.disabled = !knob.enabled || knob.animated === "expression";
    control.box.dataset.enabled = knob.enabled;
    control.box.classList.toggle("animated", knob.animated !== null);
    const keyed = (knob.keys || []).includes(state.frame);
    control.keyButton.classList.toggle("on", keyed);
    control.keyButton.disabled = knob.animated === "expression";
    control.box.dataset.keys = (knob.keys || []).join(",");
    for (const frame of knob.keys || []) keyFrames.add(frame);
    control.box.title = knob.tooltip + (knob.animated === null ? "" : " (" + (knob.animated === "key" ? "keyed" : "an expression") + ": its value at this frame)");
  }
  state.keyFrames = [...keyFrames].sort((a, b) => a - b);
  drawTimeline();
}

// `how`: "dragged" for a slider's moves, "undoing" for an undo or a redo.
function changed(name, value, how) {
  if (how !== "undoing") remember(name, value, how === "dragged");
  state.pending[name] = value;
  busy();
  sendEdits();
}

// ---- undo ----

// The moves of one drag are one step to undo.
function remember(name, value, dragged) {
  const last = state.history[state.history.length - 1];
  const now = performance.now();
  if (dragged && last && last.dragged && last.name === name && now - last.when < 1000 &&
      last.frame === state.frame) {
    last.after = value;
    last.when = now;
  } else {
    state.history.push({ name, before: state.values.get(name), after: value, when: now,
                         frame: state.frame, dragged });
  }
  state.undone = [];
}

function undo() {
  const step = state.history.pop();
  if (!step) return say("nothing to undo");
  state.undone.push(step);
  changed(step.name, step.before, "undoing");
  say("undone: " + step.name);
}

function redo() {
  const step = state.undone.pop();
  if (!step) return say("nothing to redo");
  state.history.push(step);
  changed(step.name, step.after, "undoing");
  say("redone: " + step.name);
}

async function sendEdits() {
  if (state.posting || Object.keys(state.pending).length === 0) return;
  const edits = state.pending;
  state.pending = {};
  state.posting = true;
  try {
    const knobs = await api("/api/knobs", { frame: state.frame }, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(edits),
    });
    for (const control of state.knobs.values()) delete control.box.dataset.refused;
    showPanel(knobs);
    if ($("status").dataset.kind === "error") say("");
  } catch (e) {
    // Refused: nothing of it is stored, the fields show the node's values again.
    for (const name of Object.keys(edits)) {
      const control = state.knobs.get(name);
      if (control) control.box.dataset.refused = "true";
    }
    const last = state.history[state.history.length - 1];
    if (last && last.name in edits) state.history.pop();
    say(e.message, "error");
    showPanel(await api("/api/panel", { frame: state.frame }).catch(() => []));
  } finally {
    state.posting = false;
  }
  if (Object.keys(state.pending).length) sendEdits();
  redraw();
  showCommand();
}

// ---- the viewer ----

function busy() { view.dataset.state = "loading"; }

// "ready" once nothing asked for is still on its way: the picture and the panel agree.
function settle() {
  if (state.posting || Object.keys(state.pending).length || state.frameRequest || state.drawAgain ||
      state.panelsAsked) return;
  if (view.dataset.state === "loading") view.dataset.state = "ready";
}

// The scale to ask for: the screen's pixels at this zoom, at most the picture's own, so that the
// server's area filter, not the browser, makes every shown pixel. In hundredths, so that a
// zoom barely moved asks for no new picture.
function scaleWanted() {
  const wanted = state.zoom * Math.min(1, aspect()) * (window.devicePixelRatio || 1);
  return Math.max(0.01, Math.min(1, Math.ceil(wanted * 100) / 100));
}

function aspect() { return (state.picture && state.picture.pixel_aspect) || 1; }

// One picture on its way at a time, each shown once it comes: what changes meanwhile is asked
// for as soon as it is, so that a knob being dragged keeps giving new pictures.
async function redraw() {
  if (!state.picture) return;
  if (state.frameRequest) { state.drawAgain = true; return; }
  state.drawAgain = false;
  const request = {};
  state.frameRequest = request;
  const scale = scaleWanted();
  const asked = { frame: state.frame, scale, which: state.which, channel: state.channel };
  busy();
  try {
    const params = { frame: asked.frame, scale: asked.scale, which: asked.which, ...state.look };
    if (asked.channel) params.channel = asked.channel;
    const response = await fetch(url("/api/frame", params));
    if (!response.ok) {
      const body = await response.json().catch(() => ({}));
      throw new Error(body.error || "HTTP " + response.status);
    }
    const blob = await response.blob();
    // A picture of another frame, or of IN where OUT is asked for now, is not shown.
    if (asked.frame !== state.frame || asked.which !== state.which || asked.channel !== state.channel) return;
    const shown = URL.createObjectURL(blob);
    await new Promise((resolve, reject) => {
      view.onload = resolve;
      view.onerror = () => reject(new Error("the picture could not be shown"));
      const old = view.src;
      view.src = shown;
      if (old) URL.revokeObjectURL(old);
    });
    state.shownScale = scale;
    state.drawn++;
    view.dataset.drawn = state.drawn;
    view.alt = asked.which.toUpperCase() + " at frame " + asked.frame;
    view.dataset.frame = asked.frame;
    view.dataset.which = asked.which;
    view.dataset.scale = scale;
    place();
    if ($("status").dataset.from === "picture") say("");
    readPixel();
  } catch (e) {
    view.dataset.state = "error";
    say(e.message, "error", "picture");
  } finally {
    state.frameRequest = null;
    if (state.drawAgain) redraw();
    else settle();
  }
}

// The window of what is shown: the mask's own, else the picture's data window.
function shownWindow() {
  const p = state.picture;
  return state.which === "mask" && p.mask_data_window ? p.mask_data_window : p.data_window;
}

// The picture is placed by its display window (the format), whose top left is at the pan; a
// pixel is `aspect` times as wide on screen as it is high.
function place() {
  const p = state.picture;
  if (!p) return;
  const format = p.display_window || { x: 0, y: 0, width: p.width, height: p.height };
  const shown = shownWindow();
  const sx = aspect();
  if (state.fitted) {
    const box = stage.getBoundingClientRect();
    const left = Math.min(format.x, shown.x), top = Math.min(format.y, shown.y);
    const right = Math.max(format.x + format.width, shown.x + shown.width);
    const bottom = Math.max(format.y + format.height, shown.y + shown.height);
    state.zoom = Math.min(box.width / ((right - left) * sx), box.height / (bottom - top));
    state.panX = (box.width - (right - left) * sx * state.zoom) / 2 + (format.x - left) * sx * state.zoom;
    state.panY = (box.height - (bottom - top) * state.zoom) / 2 + (format.y - top) * state.zoom;
  }
  // On whole pixels of the screen, so that at 1:1 a pixel of the picture is one of the screen.
  const x = Math.round(state.panX + (shown.x - format.x) * sx * state.zoom);
  const y = Math.round(state.panY + (shown.y - format.y) * state.zoom);
  view.style.width = shown.width + "px";
  view.style.height = shown.height + "px";
  view.style.transform = "translate(" + x + "px," + y + "px) scale(" + state.zoom * sx + "," + state.zoom + ")";
  // Magnified twice or more, a pixel is a square of its colour, to be looked at; below, the
  // screen's pixels are the server's filter's, smoothed where the zoom is between scales.
  view.style.imageRendering = state.zoom * sx >= 2 * state.shownScale ? "pixelated" : "auto";
  const box = $("format");
  box.style.transform = "translate(" + state.panX + "px," + state.panY + "px)";
  box.style.width = format.width * sx * state.zoom + "px";
  box.style.height = format.height * state.zoom + "px";
  box.hidden = false;
  // Set only when it changes: a repaint of it for nothing may touch its neighbours' edges.
  const zoom = Math.round(state.zoom * 100) + "%";
  if ($("zoom").textContent !== zoom) $("zoom").textContent = zoom;
}

function zoomTo(zoom, atX, atY) {
  const x = (atX - state.panX) / state.zoom, y = (atY - state.panY) / state.zoom;
  state.zoom = Math.min(64, Math.max(1 / 64, zoom));
  state.panX = atX - x * state.zoom;
  state.panY = atY - y * state.zoom;
  state.fitted = false;
  place();
  if (scaleWanted() !== state.shownScale) redraw();
}

// The picture's pixel under the pointer, from where the picture is drawn.
function pointerPixel(event) {
  const drawn = view.getBoundingClientRect();
  const shown = shownWindow();
  const x = Math.floor((event.clientX - drawn.left) / (state.zoom * aspect()));
  const y = Math.floor((event.clientY - drawn.top) / state.zoom);
  return { x: x + shown.x, y: y + shown.y };
}

let pixelAsking = false, pixelAgain = false;
async function readPixel() {
  if (!state.pointer) return;
  if (pixelAsking) { pixelAgain = true; return; }
  pixelAsking = true;
  try {
    const at = state.pointer;
    const answer = await api("/api/pixel", { frame: state.frame, x: at.x, y: at.y });
    $("pixel-where").textContent = "x " + answer.x + ", y " + answer.y + (answer.inside ? "" : " (outside)");
    const body = $("pixel").tBodies[0];
    body.textContent = "";
    for (const name of Object.keys(answer.in)) {
      const row = body.insertRow();
      row.dataset.channel = name;
      row.insertCell().textContent = name;
      row.insertCell().textContent = floatText(answer.in[name]);
      row.insertCell().textContent = floatText(answer.out[name]);
    }
  } catch (e) {
    say(e.message, "error");
  } finally {
    pixelAsking = false;
  }
  if (pixelAgain) { pixelAgain = false; readPixel(); }
}

function showWhich(which) {
  if (which === "mask" && !state.picture.mask_data_window) return;
  state.which = which;
  for (const name of ["out", "in", "mask"]) $("show-" + name).classList.toggle("on", which === name);
  place();
  redraw();
}

// ---- the look ----

async function wireLook() {
  const colour = await api("/api/colour");
  const displays = $("display"), views = $("ocio-view");
  for (const display of colour.displays) displays.add(new Option(display.name, display.name));
  const fillViews = () => {
    const display = colour.displays.find((d) => d.name === displays.value);
    views.textContent = "";
    for (const view of display.views) views.add(new Option(view, view));
  };
  displays.value = colour.display;
  fillViews();
  views.value = colour.view;
  $("look").title = "Colours as the configuration shows them: " + colour.config;
  const changedLook = () => {
    const exposure = Number($("exposure").value), gamma = Number($("gamma").value);
    state.look = {
      exposure: Number.isFinite(exposure) ? exposure : 0,
      gamma: Number.isFinite(gamma) && gamma > 0 ? gamma : 1,
      display: displays.value, view: views.value,
    };
    redraw();
  };
  displays.addEventListener("change", () => { fillViews(); changedLook(); });
  views.addEventListener("change", changedLook);
  $("exposure").addEventListener("input", changedLook);
  $("gamma").addEventListener("input", changedLook);
  state.look.display = colour.display;
  state.look.view = colour.view;
}

// ---- keys ----

// A key at this frame set where there is none, removed where there is one.
async function toggleKey(name) {
  const control = state.knobs.get(name);
  const keyed = control.keyButton.classList.contains("on");
  busy();
  try {
    const knobs = await api("/api/keys", { frame: state.frame }, {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ [name]: !keyed }),
    });
    showPanel(knobs);
    say((keyed ? "removed the key of " : "set a key of ") + name + " at frame " + state.frame);
  } catch (e) {
    say(e.message, "error");
  }
  redraw();
  showCommand();
  settle();
}

// ---- time ----

// The timeline's marks: a tick for each frame with a key, and the in and out points.
function drawTimeline() {
  const marks = $("marks");
  if (!marks || !state.picture) return;
  const frames = state.picture.frames;
  const at = (frame) => (frames.length > 1 ? (100 * frames.indexOf(frame)) / (frames.length - 1) : 0) + "%";
  marks.textContent = "";
  for (const frame of state.keyFrames) {
    if (!frames.includes(frame)) continue;
    const tick = document.createElement("span");
    tick.className = "key-tick";
    tick.dataset.frame = frame;
    tick.style.left = at(frame);
    tick.title = "a key at frame " + frame;
    marks.append(tick);
  }
  for (const [which, frame] of [["in", state.inFrame], ["out", state.outFrame]]) {
    if (frame === null) continue;
    const mark = document.createElement("span");
    mark.className = which + "-point";
    mark.style.left = at(frame);
    mark.title = which + " point, frame " + frame;
    marks.append(mark);
  }
  $("time").dataset.in = state.inFrame === null ? "" : state.inFrame;
  $("time").dataset.out = state.outFrame === null ? "" : state.outFrame;
}

// The frames play goes over: between the in and out points, else all.
function playedFrames() {
  const frames = state.picture.frames;
  const first = state.inFrame === null ? frames[0] : state.inFrame;
  const last = state.outFrame === null ? frames[frames.length - 1] : state.outFrame;
  return frames.filter((f) => f >= Math.min(first, last) && f <= Math.max(first, last));
}

function stepFrame(by) {
  const frames = state.picture.frames;
  const at = frames.indexOf(state.frame) + by;
  if (at >= 0 && at < frames.length) goToFrame(frames[at]);
}

async function goToFrame(frame) {
  state.frame = frame;
  $("frame").value = frame;
  $("frame-slider").value = state.picture.frames.indexOf(frame);
  const loaded = redraw();
  state.panelsAsked++;
  try {
    const knobs = await api("/api/panel", { frame });
    if (state.frame === frame) showPanel(knobs);  // a later frame's values may have come first
  } catch (e) {
    say(e.message, "error");
  } finally {
    state.panelsAsked--;
  }
  await loaded;
  settle();
}

// Plays at the sequence's rate by the clock: a frame not shown in its time is dropped, and the
// rate reached is said beside the button.
async function play() {
  state.playing = !state.playing;
  $("play").textContent = state.playing ? "Stop" : "Play";
  const fps = state.picture.fps || 24;
  const frames = playedFrames();
  const first = Math.max(0, frames.indexOf(state.frame));
  const started = performance.now();
  let shown = 0;
  while (state.playing) {
    const elapsed = (performance.now() - started) / 1000;
    const due = frames[(first + Math.floor(elapsed * fps) + 1) % frames.length];
    if (due !== state.frame) {
      await goToFrame(due);
      shown++;
    } else {
      const next = (Math.floor(elapsed * fps) + 1) / fps;
      await new Promise((resolve) => setTimeout(resolve, Math.max(1, (next - elapsed) * 1000)));
    }
    const seconds = (performance.now() - started) / 1000;
    if (seconds > 0.5) {
      const rate = shown / seconds;
      $("rate").dataset.rate = rate.toFixed(1);
      $("rate").textContent = rate >= fps * 0.95 ? fps + " fps"
        : rate.toFixed(1) + " of " + fps + " fps, frames dropped";
    }
  }
}

// ---- every page in step ----

// Asks the server to answer once anything is changed, by this page or another, and then shows
// the knobs, the picture and the command line as they are.
async function followChanges() {
  for (;;) {
    try {
      const since = state.changes;
      const answer = await api("/api/changes", since === null ? {} : { since });
      state.changes = answer.changes;
      if (since !== null && answer.changes !== since && answer.changes !== state.ownChanges) await catchUp();
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 1000));  // the viewer is gone, or busy
    }
  }
}

async function catchUp() {
  state.panelsAsked++;
  busy();
  try {
    const frame = state.frame;
    const knobs = await api("/api/panel", { frame });
    if (state.frame === frame) showPanel(knobs, true);
    redraw();
    showCommand();
  } catch (e) {
    say(e.message, "error");
  } finally {
    state.panelsAsked--;
    settle();
  }
}

// ---- the command line ----

async function showCommand() {
  try {
    $("command").textContent = (await api("/api/command")).command;
  } catch (e) {
    say(e.message, "error");
  }
}

// ---- start ----

function wire() {
  $("show-out").addEventListener("click", () => showWhich("out"));
  $("show-in").addEventListener("click", () => showWhich("in"));
  $("show-mask").addEventListener("click", () => showWhich("mask"));
  $("channels").addEventListener("change", (e) => { state.channel = e.target.value; redraw(); });
  $("fit").addEventListener("click", () => { state.fitted = true; place(); redraw(); });
  $("actual").addEventListener("click", () => {
    const box = stage.getBoundingClientRect();
    zoomTo(1, box.width / 2, box.height / 2);
  });
  stage.addEventListener("wheel", (e) => {
    e.preventDefault();
    const box = stage.getBoundingClientRect();
    zoomTo(state.zoom * Math.pow(1.0015, -e.deltaY), e.clientX - box.left, e.clientY - box.top);
  }, { passive: false });
  let drag = null;
  stage.addEventListener("pointerdown", (e) => {
    drag = { x: e.clientX, y: e.clientY, panX: state.panX, panY: state.panY };
    stage.setPointerCapture(e.pointerId);
  });
  stage.addEventListener("pointerup", () => { drag = null; });
  stage.addEventListener("pointermove", (e) => {
    if (drag) {
      state.panX = drag.panX + e.clientX - drag.x;
      state.panY = drag.panY + e.clientY - drag.y;
      state.fitted = false;
      place();
    }
    if (!state.picture) return;
    state.pointer = pointerPixel(e);
    readPixel();
  });
  window.addEventListener("resize", () => { if (state.fitted) { place(); redraw(); } });
  window.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && (e.key === "z" || e.key === "Z")) {
      // A field's own typing is the field's to undo.
      if (e.target instanceof HTMLInputElement && e.target.type === "text") return;
      e.preventDefault();
      if (e.shiftKey) redo(); else undo();
      return;
    }
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    if (e.key === "a" || e.key === "A") showWhich("in");
    else if (e.key === "b" || e.key === "B") showWhich("out");
    else if (e.key === "m" || e.key === "M") showWhich("mask");
    else if (e.key === "f" || e.key === "F") $("fit").click();
    else if (e.key === "1") $("actual").click();
    else if (!state.picture || $("time").hidden) return;
    else if (e.key === "ArrowRight") { e.preventDefault(); stepFrame(1); }
    else if (e.key === "ArrowLeft") { e.preventDefault(); stepFrame(-1); }
    else if (e.key === "Home") { e.preventDefault(); goToFrame(state.picture.frames[0]); }
    else if (e.key === "End") { e.preventDefault(); goToFrame(state.picture.frames[state.picture.frames.length - 1]); }
    else if (e.key === "i" || e.key === "I") { state.inFrame = state.inFrame === state.frame ? null : state.frame; drawTimeline(); }
    else if (e.key === "o" || e.key === "O") { state.outFrame = state.outFrame === state.frame ? null : state.frame; drawTimeline(); }
  });
  $("frame-slider").addEventListener("input", (e) => goToFrame(state.picture.frames[Number(e.target.value)]));
  $("frame").addEventListener("change", (e) => {
    const frame = Number(e.target.value);
    if (state.picture.frames.includes(frame)) goToFrame(frame);
    else say("frame " + e.target.value + " is not among the frames shown", "error");
  });
  $("play").addEventListener("click", play);
  $("copy").addEventListener("click", async () => {
    try {
      await navigator.clipboard.writeText($("command").textContent);
      say("the command line is copied");
    } catch (e) {
      getSelection().selectAllChildren($("command"));
      say("select and copy the command line (the browser refused to copy it)");
    }
  });
}

async function start() {
  wire();
  try {
    state.picture = await api("/api/picture");
    const p = state.picture;
    state.frame = p.frames[0];
    $("title").textContent = "iophost view: " + p.width + "\u00d7" + p.height + ", " + p.frames.length + (p.frames.length === 1 ? " frame" : " frames");
    for (const name of p.channels) {
      $("channels").add(new Option(name, name));
      $("channel-names").append(new Option(name));
    }
    for (const name of ["none", ...(p.mask_channels || [])]) $("mask-channel-names").append(new Option(name));
    $("show-mask").hidden = !p.mask_data_window;
    await wireLook();
    if (p.frames.length > 1 || p.animated) {
      $("time").hidden = false;
      $("frame-slider").min = 0;
      $("frame-slider").max = p.frames.length - 1;
      $("frame-slider").value = 0;
      $("frame").value = state.frame;
    }
    drawPanel(await api("/api/panel", { frame: state.frame }));
    place();
    await Promise.all([redraw(), showCommand()]);
    followChanges();
  } catch (e) {
    say(e.message, "error");
    view.dataset.state = "error";
  }
}

start();
