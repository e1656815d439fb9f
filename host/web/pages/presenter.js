// DeckServe on a phone: the current slide in full colour at the phone's size, the next one small,
// the notes, the titles, steps by button, swipe and keys, the pen, and the presenter's clocks.
import { PluginLink, STATE_TEXT, userName } from "./connection.js";
import { clampFont, pinchFont, swipeStep } from "./gestures.js";
import {
  getSlides, goTo, moveTo, OPTION_TITLES, parseCurrent, parseJpegImage, parseName, parseText, parseTitles,
  PEN_COLOURS, PEN_NAMES, penColour, setSize, SHOW, SLIDE_FORMAT_JPEG, slidePoint, WAND_CHAR, WANT_IMAGE,
  WANT_NOTES, WANT_TEXT,
} from "./show.js";
import { formatDuration, ShowClock } from "./show_clock.js";

const $ = (id) => document.getElementById(id);
const slideBox = $("slide-box"), slideCanvas = $("slide"), inkCanvas = $("ink"), nextCanvas = $("next");
const status = $("status"), deck = $("deck"), slideNote = $("slide-note"), nextNote = $("next-note");
const notesText = $("notes-text"), slideText = $("slide-text");

// Pictures kept on the phone: the current slide, its neighbours and a few more.
const KEPT_PICTURES = 8;

const deckState = {
  name: null,
  titles: [],
  current: 0,
  size: null,          // [width, height] last set on the plugin
  pictures: new Map(), // slide → { bitmap, width, height }
  texts: new Map(),    // slide → { text, notes }
  asked: new Set(),    // slides whose picture is on its way at the size set
  showText: false,
};
let penIndex = 0;
let penMode = false;
const clock = new ShowClock();

const link = new PluginLink("DeckServe", userName(), {
  onState(state) {
    status.textContent = state === "open" ? "" : STATE_TEXT[state];
    document.body.dataset.state = state;
    if (state === "open") startLink();
  },
  onPacket,
});
const send = ([command, payload]) => link.send(command, payload);
const sendCommand = (command) => link.send(command);

// ---- what the page asks for ----

function pictureSize() {
  const { width, height } = slideBox.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  return [Math.max(1, Math.round(width * ratio)), Math.max(1, Math.round(height * ratio))];
}

// A new link asks again for everything: the plugin knows nothing of this page yet.
function startLink() {
  forgetPictures();
  paint();
  deckState.size = pictureSize();
  link.send(SHOW.SET_FORMAT, [SLIDE_FORMAT_JPEG]);
  send(setSize(...deckState.size));
  link.send(SHOW.SET_OPTIONS, [OPTION_TITLES]);
  sendCommand(SHOW.GET_NAME);
  sendCommand(SHOW.GET_CURRENT);
}

function forgetPictures() {
  deckState.pictures.forEach((picture) => picture.bitmap.close());
  deckState.pictures.clear();
  deckState.texts.clear();
  deckState.asked.clear();
}

const wanted = () => WANT_IMAGE | WANT_NOTES | (deckState.showText ? WANT_TEXT : 0);

// A slide's picture and notes, unless they are here or on their way.
function askFor(slide) {
  const { titles, pictures, asked } = deckState;
  if (slide < 1 || (titles.length && slide > titles.length) || pictures.has(slide) || asked.has(slide)) return;
  asked.add(slide);
  send(getSlides(slide, slide, wanted()));
}

// The current slide and the next, so that a step finds the next one here already.
function askAround() {
  if (deckState.current < 1) return;
  askFor(deckState.current);
  askFor(deckState.current + 1);
}

// ---- what the plugin says ----

function onPacket(command, payload) {
  switch (command) {
  case SHOW.NAME: onName(parseName(payload)); break;
  case SHOW.TITLES: onTitles(parseTitles(payload)); break;
  case SHOW.CURRENT: {
    const current = parseCurrent(payload);
    if (current !== null) onCurrent(current);
    break;
  }
  case SHOW.TEXT: {
    const text = parseText(payload);
    if (!text) break;
    const known = deckState.texts.get(text.slide);
    // Asked for without the slide's text, the packet's empty text leaves what an earlier one said.
    deckState.texts.set(text.slide, { text: text.text || known?.text || "", notes: text.notes });
    if (text.slide === deckState.current) showNotes();
    break;
  }
  case SHOW.IMAGE: onImage(payload); break;
  case SHOW.PEN_COLOUR:
    if (payload.length && payload[0] < PEN_COLOURS.length) choosePen(payload[0], false);
    break;
  default: break;
  }
}

function onName(name) {
  if (name !== deckState.name) forgetPictures();
  deckState.name = name;
  deck.textContent = name || "Presenter";
  document.body.dataset.deck = name ? "open" : "none";
  if (!name) {
    deckState.titles = [];
    showTitles();
  }
  paint();
}

function onTitles(titles) {
  const changed = titles.length !== deckState.titles.length || titles.some((t, i) => t !== deckState.titles[i]);
  if (!changed) return;
  // Another slide count or other titles: the deck was edited, its pictures may have changed.
  forgetPictures();
  deckState.titles = titles;
  showTitles();
  askAround();
  paint();
}

function onCurrent(current) {
  if (current !== deckState.current) clearInk();
  deckState.current = current;
  document.body.dataset.show = current > 0 ? "running" : "stopped";
  clock.running(current > 0, Date.now());
  keepAwake(current > 0);
  askAround();
  paint();
  markCurrentTitle();
}

async function onImage(payload) {
  const image = parseJpegImage(payload);
  if (!image) return;
  const [width, height] = deckState.size ?? [];
  // A picture asked before the phone turned is not the one wanted now.
  if (image.width !== width || image.height !== height) return;
  if (!deckState.texts.has(image.slide)) deckState.texts.set(image.slide, { text: "", notes: "" });
  let bitmap;
  try {
    bitmap = await decodeJpeg(image.jpeg);
  } catch {
    deckState.asked.delete(image.slide);
    return;
  }
  if (deckState.size?.[0] !== width || deckState.size?.[1] !== height) {
    bitmap.close();
    return;
  }
  // Only now: a step told while the picture was decoded would have asked for it again.
  deckState.asked.delete(image.slide);
  deckState.pictures.get(image.slide)?.bitmap.close();
  const picture = { bitmap, width, height };
  deckState.pictures.set(image.slide, picture);
  keepNearCurrent();
  paint();
  keepAsBitmap(image.slide, picture);
}

// Decoded straight from the packet's bytes where the browser has an image decoder, and drawn
// first as the frame it gives: a Blob is first stored by the browser and read back from there.
async function decodeJpeg(bytes) {
  if (typeof ImageDecoder !== "function") return createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
  const decoder = new ImageDecoder({ data: bytes, type: "image/jpeg" });
  try {
    return (await decoder.decode()).image;
  } finally {
    decoder.close();
  }
}

// A decoder's frame is converted at every draw; a bitmap made of it once is drawn as it is.
function keepAsBitmap(slide, picture) {
  const frame = picture.bitmap;
  if (typeof VideoFrame !== "function" || !(frame instanceof VideoFrame)) return;
  createImageBitmap(frame).then((bitmap) => {
    if (deckState.pictures.get(slide) !== picture) return bitmap.close();
    picture.bitmap = bitmap;
    frame.close();
  }, () => {});
}

function keepNearCurrent() {
  const { pictures, current } = deckState;
  const far = [...pictures.keys()].sort((a, b) => Math.abs(b - current) - Math.abs(a - current));
  while (pictures.size > KEPT_PICTURES) {
    const slide = far.shift();
    pictures.get(slide).bitmap.close();
    pictures.delete(slide);
  }
}

// ---- painting ----

function draw(canvas, picture, slide) {
  const context = canvas.getContext("2d");
  if (!picture) {
    context.clearRect(0, 0, canvas.width, canvas.height);
    delete canvas.dataset.slide;
    return;
  }
  if (canvas.width !== picture.width || canvas.height !== picture.height) {
    canvas.width = picture.width;
    canvas.height = picture.height;
  }
  context.drawImage(picture.bitmap, 0, 0, canvas.width, canvas.height);
  canvas.dataset.slide = String(slide);
}

function paint() {
  const { current, titles, pictures, name } = deckState;
  const picture = current > 0 ? pictures.get(current) : null;
  draw(slideCanvas, picture, current);
  if (!name) slideNote.textContent = deckState.name === null ? "" : "No presentation is open on the PC.";
  else if (current < 1) slideNote.textContent = "The show is not running. Start it below.";
  else slideNote.textContent = picture ? "" : `Slide ${current}…`;
  slideNote.hidden = !slideNote.textContent;

  const next = current + 1;
  const atEnd = current > 0 && titles.length > 0 && next > titles.length;
  draw(nextCanvas, current > 0 && !atEnd ? pictures.get(next) : null, next);
  nextNote.textContent = current < 1 ? "" : atEnd ? "End of the show" : `Next: ${titles[next - 1] ?? `slide ${next}`}`;
  showNotes();
}

function showNotes() {
  const entry = deckState.texts.get(deckState.current);
  if (deckState.current < 1) notesText.textContent = "";
  else if (!entry) notesText.textContent = "…";
  else notesText.textContent = entry.notes.trim() || "No notes for this slide.";
  slideText.hidden = !deckState.showText || deckState.current < 1;
  slideText.textContent = entry?.text.trim() || (entry ? "No text on this slide." : "…");
}

// ---- titles ----

const titleList = $("title-list"), titlesSheet = $("titles");

function showTitles() {
  titleList.replaceChildren(...deckState.titles.map((title, i) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.textContent = title;
    button.dataset.slide = String(i + 1);
    item.append(button);
    return item;
  }));
  markCurrentTitle();
}

function markCurrentTitle() {
  for (const button of titleList.querySelectorAll("button"))
    button.setAttribute("aria-current", String(Number(button.dataset.slide) === deckState.current));
}

$("show-titles").addEventListener("click", () => titlesSheet.showModal());
titleList.addEventListener("click", (event) => {
  const button = event.target.closest("button[data-slide]");
  if (!button) return;
  const slide = Number(button.dataset.slide);
  send(goTo(slide));
  // Asked for behind the jump, the slide is on its way before the plugin says where the show is.
  if (deckState.current > 0) askFor(slide);
  titlesSheet.close();
});

// ---- steps: buttons, swipes and keys, with the show's own commands ----

const step = (forward) => sendCommand(forward ? SHOW.NEXT : SHOW.PREVIOUS);

// A finger acts as it lifts off the button, with the browser's own tap cancelled: the button's
// press state asks for a frame, and after an input that asks for one the browser holds every other
// task, the message naming the new slide among them, until that frame begins. A mouse, a key or a
// screen reader still clicks.
function onTap(button, action) {
  button.addEventListener("touchstart", (event) => event.preventDefault(), { passive: false });
  button.addEventListener("pointerup", (event) => {
    if (event.pointerType !== "touch") return;
    const { left, right, top, bottom } = button.getBoundingClientRect();
    if (event.clientX >= left && event.clientX < right && event.clientY >= top && event.clientY < bottom) action();
  });
  button.addEventListener("click", action);
}
onTap($("forward"), () => step(true));
onTap($("previous"), () => step(false));
$("start").addEventListener("click", () => sendCommand(SHOW.START));
$("start-here").addEventListener("click", () => sendCommand(SHOW.START_HERE));
$("end").addEventListener("click", () => sendCommand(SHOW.END));

// Volume keys reach the page only on some phones; clickers that act as keyboards send these too.
const KEY_STEPS = {
  ArrowRight: true, ArrowDown: true, PageDown: true, " ": true, AudioVolumeDown: true,
  ArrowLeft: false, ArrowUp: false, PageUp: false, AudioVolumeUp: false,
};
document.addEventListener("keydown", (event) => {
  if (event.target.closest?.("input, select, dialog")) return;
  const forward = KEY_STEPS[event.key];
  if (forward === undefined) return;
  event.preventDefault();
  step(forward);
});

// ---- the slide: a swipe steps, or with the pen on, a finger draws on the show ----

let touch = null;  // { id, x, y, at, drawing }
const ink = inkCanvas.getContext("2d");

function slidePointOf(event) {
  return slidePoint(event.clientX, event.clientY, inkCanvas.getBoundingClientRect());
}

function inkAt(event) {
  const rect = inkCanvas.getBoundingClientRect();
  return [(event.clientX - rect.left) * (inkCanvas.width / rect.width), (event.clientY - rect.top) * (inkCanvas.height / rect.height)];
}

slideBox.addEventListener("pointerdown", (event) => {
  if (touch) return;
  slideBox.setPointerCapture(event.pointerId);
  touch = { id: event.pointerId, x: event.clientX, y: event.clientY, at: event.timeStamp, drawing: false };
  if (!penMode || deckState.current < 1) return;
  touch.drawing = true;
  // The show takes the pen only while it is in front.
  sendCommand(SHOW.TO_FRONT);
  send(moveTo(...slidePointOf(event)));
  sendCommand(SHOW.PEN_DOWN);
  touch.last = inkAt(event);
});

const moveEvent = "onpointerrawupdate" in window ? "pointerrawupdate" : "pointermove";
slideBox.addEventListener(moveEvent, (event) => {
  if (!touch || event.pointerId !== touch.id || !touch.drawing) return;
  const samples = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
  for (const sample of samples.length ? samples : [event]) {
    send(moveTo(...slidePointOf(sample)));
    const point = inkAt(sample);
    ink.beginPath();
    ink.moveTo(...touch.last);
    ink.lineTo(...point);
    ink.stroke();
    touch.last = point;
  }
});

function endTouch(event) {
  if (!touch || event.pointerId !== touch.id) return;
  if (touch.drawing) sendCommand(SHOW.PEN_UP);
  else if (event.type === "pointerup") {
    const swiped = swipeStep(event.clientX - touch.x, event.clientY - touch.y, event.timeStamp - touch.at);
    if (swiped) step(swiped === "next");
  }
  touch = null;
}
slideBox.addEventListener("pointerup", endTouch);
// The browser's own gestures stay out of it: a swipe that ended as a fling would swallow the
// next tap on a button.
slideBox.addEventListener("touchstart", (event) => event.preventDefault(), { passive: false });
slideBox.addEventListener("pointercancel", endTouch);

function sizeInk() {
  const rect = inkCanvas.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  inkCanvas.width = Math.max(1, Math.round(rect.width * ratio));
  inkCanvas.height = Math.max(1, Math.round(rect.height * ratio));
  styleInk();
}

function styleInk() {
  ink.strokeStyle = PEN_COLOURS[penIndex];
  ink.lineWidth = 3 * (window.devicePixelRatio || 1);
  ink.lineCap = ink.lineJoin = "round";
}

function clearInk() {
  ink.clearRect(0, 0, inkCanvas.width, inkCanvas.height);
}

const penButton = $("pen"), colour = $("colour");
colour.append(...PEN_NAMES.map((name, i) => new Option(name, String(i))));

function choosePen(index, fromUser) {
  penIndex = index;
  colour.value = String(index);
  document.body.style.setProperty("--pen", PEN_COLOURS[index]);
  styleInk();
  if (fromUser) send(penColour(index));
}
colour.addEventListener("change", () => choosePen(Number(colour.value), true));

penButton.addEventListener("click", () => {
  penMode = !penMode;
  penButton.setAttribute("aria-pressed", String(penMode));
  slideBox.classList.toggle("drawing", penMode);
  if (penMode) sendCommand(SHOW.TO_FRONT);
});

$("clear").addEventListener("click", () => {
  clearInk();
  // The show's own key for wiping its ink, as DeckPad's Erase sends it.
  sendCommand(SHOW.TO_FRONT);
  link.send(WAND_CHAR, ["e".charCodeAt(0)]);
});

// ---- the slide's text, on request ----

const textButton = $("show-text");
textButton.addEventListener("click", () => {
  deckState.showText = !deckState.showText;
  textButton.setAttribute("aria-pressed", String(deckState.showText));
  const { current, texts } = deckState;
  if (deckState.showText && current > 0 && !texts.get(current)?.text) send(getSlides(current, current, WANT_TEXT | WANT_NOTES));
  showNotes();
});

// ---- the notes' size: buttons or two fingers ----

const notes = $("notes");
let notesFont = clampFont(Number(localStorage.getItem("tavolin.notesFont")) || 20);

function setNotesFont(px) {
  notesFont = clampFont(px);
  notes.style.setProperty("--notes-font", `${notesFont}px`);
  localStorage.setItem("tavolin.notesFont", String(notesFont));
}
setNotesFont(notesFont);
$("smaller").addEventListener("click", () => setNotesFont(notesFont - 2));
$("larger").addEventListener("click", () => setNotesFont(notesFont + 2));

let pinch = null;
const apart = (touches) => Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
notes.addEventListener("touchstart", (event) => {
  if (event.touches.length === 2) pinch = { distance: apart(event.touches), font: notesFont };
}, { passive: true });
notes.addEventListener("touchmove", (event) => {
  if (!pinch || event.touches.length !== 2) return;
  event.preventDefault();
  setNotesFont(pinchFont(pinch.font, pinch.distance, apart(event.touches)));
}, { passive: false });
notes.addEventListener("touchend", (event) => {
  if (event.touches.length < 2) pinch = null;
});

// ---- clocks ----

const clockText = $("clock"), elapsedText = $("elapsed"), countdownButton = $("countdown");
const timerSheet = $("timer");

function tick() {
  const now = Date.now();
  clockText.textContent = new Date(now).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  elapsedText.textContent = formatDuration(clock.elapsed(now));
  const countdown = clock.countdown(now);
  countdownButton.textContent = countdown ? countdown.text : "Timer";
  countdownButton.dataset.state = countdown ? countdown.state : "off";
}
setInterval(tick, 250);
tick();

countdownButton.addEventListener("click", () => timerSheet.showModal());
timerSheet.addEventListener("close", () => {
  if (timerSheet.returnValue === "set") clock.setCountdown(Number($("minutes").value));
  else if (timerSheet.returnValue === "off") clock.setCountdown(0);
  tick();
});

// ---- the screen stays on while the show runs ----

let wakeLock = null;
let wantAwake = false;

async function keepAwake(on) {
  wantAwake = on;
  if (!on) {
    const held = wakeLock;
    wakeLock = null;
    await held?.release().catch(() => {});
    return;
  }
  if (wakeLock || !navigator.wakeLock || document.visibilityState !== "visible") return;
  try {
    wakeLock = await navigator.wakeLock.request("screen");
    document.body.dataset.awake = "yes";
    wakeLock.addEventListener("release", () => {
      wakeLock = null;
      delete document.body.dataset.awake;
    });
    if (!wantAwake) keepAwake(false);
  } catch {
    wakeLock = null;
  }
}
// A hidden page loses its lock; it asks again when it is seen.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible" && wantAwake) keepAwake(true);
});

// ---- the phone turned or the window changed: pictures at the new size ----

let resizeTimer = 0;
new ResizeObserver(() => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    sizeInk();
    const size = pictureSize();
    if (!deckState.size || (size[0] === deckState.size[0] && size[1] === deckState.size[1])) return;
    deckState.size = size;
    forgetPictures();
    send(setSize(...size));
    askAround();
    paint();
  }, 150);
}).observe(slideBox);

sizeInk();
choosePen(0, false);
paint();
link.start();
