// The presenter page's slide-show packets, its gestures and its clocks.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  getSlides, goTo, moveTo, parseCurrent, parseJpegImage, parseText, parseTitles, setSize, SHOW, slidePoint,
} from "../../host/web/pages/show.js";
import { pinchFont, swipeStep } from "../../host/web/pages/gestures.js";
import { countdownState, formatDuration, ShowClock } from "../../host/web/pages/show_clock.js";

const bytes = (...values) => Uint8Array.from(values);
const jpegPayload = (slide, width, height, jpeg) => {
  const payload = new Uint8Array(10 + jpeg.length);
  const view = new DataView(payload.buffer);
  view.setUint16(0, slide, true);
  view.setUint16(2, width, true);
  view.setUint16(4, height, true);
  view.setUint32(6, jpeg.length, true);
  payload.set(jpeg, 10);
  return payload;
};

test("commands carry 16-bit little-endian numbers; sizes stay within the picture format's sides", () => {
  const cases = [
    [goTo(258), [SHOW.GOTO, [2, 1]]],
    [getSlides(3, 300, 0x60), [SHOW.GET_SLIDES, [3, 0, 44, 1, 0x60]]],
    [setSize(780, 585.4), [SHOW.SET_SIZE, [12, 3, 73, 2]]],
    [setSize(9000, 0), [SHOW.SET_SIZE, [0, 16, 1, 0]]],
    [moveTo(65535, 0), [0x56, [255, 255, 0, 0]]],
  ];
  for (const [made, expected] of cases) assert.deepEqual(made, expected);
});

test("a point on the picture maps onto the slide's range as DeckPad's pen does", () => {
  const rect = { left: 10, top: 20, width: 400, height: 300 };
  const cases = [
    [[10, 20], [0, 0]],
    [[210, 170], [32767, 32767]],
    [[409, 319], [65371, 65316]],
    [[410, 320], [65535, 65535]],
    [[0, 1000], [0, 65535]],
  ];
  for (const [[x, y], expected] of cases) assert.deepEqual(slidePoint(x, y, rect), expected, `${x},${y}`);
});

test("titles, current slide and text come apart as the plugin packs them", () => {
  assert.deepEqual(parseTitles(bytes(0x41, 0, 0x80, 0x42, 0)), ["A", "€B"]);
  assert.deepEqual(parseTitles(bytes(0x41, 0, 0x42)), ["A", "B"]);
  assert.deepEqual(parseTitles(bytes()), []);
  assert.equal(parseCurrent(bytes(4, 1)), 260);
  assert.equal(parseCurrent(bytes(4)), null);
  assert.deepEqual(parseText(bytes(2, 0, 0x48, 0x69, 0, 0x4e, 0x0a, 0x4f, 0)), { slide: 2, text: "Hi", notes: "N\nO" });
  assert.deepEqual(parseText(bytes(1, 0, 0, 0)), { slide: 1, text: "", notes: "" });
  assert.equal(parseText(bytes(1)), null);
});

test("a JPEG picture is taken only when its header adds up", () => {
  const jpeg = bytes(0xff, 0xd8, 1, 2, 0xff, 0xd9);
  const picture = parseJpegImage(jpegPayload(3, 780, 585, jpeg));
  assert.deepEqual({ ...picture, jpeg: [...picture.jpeg] }, { slide: 3, width: 780, height: 585, jpeg: [...jpeg] });
  const whole = jpegPayload(3, 780, 585, jpeg);
  const cases = {
    "one byte short": whole.subarray(0, whole.length - 1),
    "one byte over": Uint8Array.from([...whole, 0]),
    "no header": whole.subarray(0, 9),
    // An old format's bitmap: its header's first bytes read as a size and a wrong length.
    "a bitmap": Uint8Array.from([1, 0, 40, 0, 0, 0, 228, 0, 0, 0, 171, 0, 0, 0]),
    "not a JPEG": jpegPayload(3, 780, 585, bytes(0x89, 0x50, 1, 2)),
  };
  for (const [name, payload] of Object.entries(cases)) assert.equal(parseJpegImage(payload), null, name);
});

test("a swipe must be sideways, long and quick; leftwards is the next slide", () => {
  const cases = [
    [[-120, 10, 200], "next"],
    [[120, -20, 200], "previous"],
    [[-40, 0, 100], null],
    [[-120, 80, 200], null],
    [[-120, 0, 1500], null],
  ];
  for (const [[dx, dy, ms], expected] of cases) assert.equal(swipeStep(dx, dy, ms), expected, `${dx},${dy},${ms}`);
});

test("a pinch scales the notes' font with the fingers' distance, within bounds", () => {
  assert.equal(pinchFont(20, 100, 150), 30);
  assert.equal(pinchFont(20, 100, 50), 12);
  assert.equal(pinchFont(20, 100, 1000), 48);
  assert.equal(pinchFont(20, 0, 100), 20);
});

test("the clocks: time since the start, and a countdown that warns at five minutes and ends at zero", () => {
  assert.deepEqual([0, 59999, 61000, 3723000, -1000].map(formatDuration), ["0:00", "0:59", "1:01", "1:02:03", "−0:01"]);
  assert.deepEqual([600001, 300000, 1, 0, -5].map(countdownState), ["normal", "warning", "warning", "over", "over"]);

  const clock = new ShowClock();
  assert.equal(clock.countdown(0), null);
  clock.setCountdown(10);
  assert.deepEqual(clock.countdown(0), { text: "10:00", state: "normal" });
  clock.running(true, 1000);
  clock.running(true, 5000);  // still the same show
  assert.equal(clock.elapsed(61000), 60000);
  assert.deepEqual(clock.countdown(1000 + 5 * 60000 + 500), { text: "5:00", state: "warning" });
  assert.deepEqual(clock.countdown(1000 + 10 * 60000 + 1500), { text: "−0:01", state: "over" });
  clock.running(false, 700000);
  assert.equal(clock.elapsed(800000), 0);
});
