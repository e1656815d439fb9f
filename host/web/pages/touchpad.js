// WandServe on a phone: the pointer moved by a finger as DeskWand's pen moves it, taps for
// clicks, a touch held still to drag, the two buttons, the key row and the phone's keyboard.
import { PluginLink, STATE_TEXT, userName } from "./connection.js";
import { encodeWindows1252 } from "./framing.js";
import { HOLD_MS, Stroke } from "./pad.js";

const WAND = {
  MOVE: 0x21, LEFT_DOWN: 0x22, LEFT_UP: 0x23, RIGHT_DOWN: 0x24, RIGHT_UP: 0x25, CHAR: 0x26,
  ALT_DOWN: 0x27, ALT_UP: 0x28, CTRL_DOWN: 0x29, CTRL_UP: 0x2a, ESCAPE: 0x37, DELETE: 0x39,
  UP: 0x4a, DOWN: 0x4b, LEFT: 0x4c, RIGHT: 0x4d, PRINT_SCREEN: 0x51,
};
const KEYS = {
  esc: [WAND.ESCAPE], tab: [WAND.CHAR, 9], enter: [WAND.CHAR, 13], left: [WAND.LEFT], up: [WAND.UP],
  down: [WAND.DOWN], right: [WAND.RIGHT], del: [WAND.DELETE], prtsc: [WAND.PRINT_SCREEN],
};

const status = document.getElementById("status");
const hint = document.getElementById("hint");
const link = new PluginLink("WandServe", userName(), {
  onState(state) {
    status.textContent = STATE_TEXT[state];
    document.body.dataset.state = state;
  },
  onPacket() {},
});
const send = (command, ...payload) => link.send(command, payload);

// ---- the pad ----
const pad = document.getElementById("pad");
const stroke = new Stroke();
let finger = null;  // the pointer id of the touch that moves the pointer
let holdTimer = 0;
let dragging = false;

pad.addEventListener("pointerdown", (event) => {
  if (finger !== null) return;
  finger = event.pointerId;
  pad.setPointerCapture(finger);
  stroke.down(event.clientX, event.clientY);
  dragging = false;
  holdTimer = setTimeout(() => {
    if (stroke.moved) return;
    dragging = true;
    pad.classList.add("dragging");
    send(WAND.LEFT_DOWN);
  }, HOLD_MS);
});

// Raw updates come as the touch moves, without waiting for the next frame as pointermove does.
const moveEvent = "onpointerrawupdate" in window ? "pointerrawupdate" : "pointermove";
pad.addEventListener(moveEvent, (event) => {
  if (event.pointerId !== finger) return;
  // Every sample the browser gathered since the last event, as the pen's every point.
  const samples = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
  for (const sample of samples.length ? samples : [event]) {
    const [dx, dy] = stroke.move(sample.clientX, sample.clientY);
    if (dx || dy) send(WAND.MOVE, dx & 0xff, dy & 0xff);
  }
});

function endStroke(event) {
  if (event.pointerId !== finger) return;
  finger = null;
  clearTimeout(holdTimer);
  if (dragging) {
    send(WAND.LEFT_UP);
    pad.classList.remove("dragging");
  } else if (stroke.up()) {
    send(WAND.LEFT_DOWN);
    send(WAND.LEFT_UP);
  }
  dragging = false;
}
pad.addEventListener("pointerup", endStroke);
pad.addEventListener("pointercancel", endStroke);

// ---- the buttons ----
function holdButton(id, down, up) {
  const button = document.getElementById(id);
  button.addEventListener("pointerdown", (event) => {
    button.setPointerCapture(event.pointerId);
    send(down);
  });
  const release = () => send(up);
  button.addEventListener("pointerup", release);
  button.addEventListener("pointercancel", release);
}
holdButton("left", WAND.LEFT_DOWN, WAND.LEFT_UP);
holdButton("right", WAND.RIGHT_DOWN, WAND.RIGHT_UP);

// ---- keys: Ctrl stays down until pressed again; Alt goes up after the next key, as DeskWand's ----
const ctrl = document.querySelector("[data-key=ctrl]");
const alt = document.querySelector("[data-key=alt]");
const pressed = (button, on) => button.setAttribute("aria-pressed", String(on));

function afterKey() {
  if (alt.getAttribute("aria-pressed") === "true") {
    send(WAND.ALT_UP);
    pressed(alt, false);
  }
}

document.getElementById("keys").addEventListener("click", (event) => {
  const button = event.target.closest("button");
  if (!button) return;
  const key = button.dataset.key;
  if (key === "ctrl") {
    const on = ctrl.getAttribute("aria-pressed") !== "true";
    send(on ? WAND.CTRL_DOWN : WAND.CTRL_UP);
    pressed(ctrl, on);
  } else if (key === "alt") {
    const on = alt.getAttribute("aria-pressed") !== "true";
    send(on ? WAND.ALT_DOWN : WAND.ALT_UP);
    pressed(alt, on);
  } else {
    send(...KEYS[key]);
    afterKey();
  }
});

// ---- the phone's keyboard: what it types goes out as characters and leaves the field empty ----
const typing = document.getElementById("typing");
typing.addEventListener("beforeinput", (event) => {
  event.preventDefault();
  let bytes = [];
  let dropped = 0;
  if (event.inputType === "insertText" || event.inputType === "insertReplacementText") {
    ({ bytes, dropped } = encodeWindows1252(event.data ?? ""));
  } else if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") {
    bytes = [13];
  } else if (event.inputType === "deleteContentBackward") {
    bytes = [8];
  }
  for (const byte of bytes) send(WAND.CHAR, byte);
  if (bytes.length) afterKey();
  hint.hidden = !dropped;
  hint.textContent = dropped ? `${dropped} character${dropped > 1 ? "s" : ""} the PC cannot type left out` : "";
});
typing.addEventListener("keydown", (event) => {
  // Enter on keyboards that send no input event for it.
  if (event.key === "Enter") {
    event.preventDefault();
    send(WAND.CHAR, 13);
    afterKey();
  }
});

link.start();
