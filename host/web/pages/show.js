// DeckServe's slide-show packets as the presenter page sends and reads them. Numbers on the wire
// are 16-bit little-endian; text is Windows-1252.
import { decodeWindows1252 } from "./framing.js";

export const SHOW = {
  START: 0x5f, END: 0x60, GOTO: 0x61, PEN_COLOUR: 0x62, GET_TITLES: 0x63, GET_SLIDES: 0x64,
  GET_NAME: 0x65, GET_CURRENT: 0x66, SET_OPTIONS: 0x67, SET_FORMAT: 0x6b, SET_SIZE: 0x6d,
  START_HERE: 0x6f, PEN_DOWN: 0x70, PEN_UP: 0x71, NEXT: 0x72, PREVIOUS: 0x73, TO_FRONT: 0x74,
  NAME: 0x5d, CURRENT: 0x5e, TITLES: 0x68, TEXT: 0x69, IMAGE: 0x6a,
};
export const OPTION_TITLES = 0x01;
export const WANT_TEXT = 0x10, WANT_NOTES = 0x20, WANT_IMAGE = 0x40;
export const SLIDE_FORMAT_JPEG = 0x20;
export const JPEG_MAX_SIDE = 4096;
export const WAND_CHAR = 0x26, WAND_MOVE_TO = 0x56;

// The pen colours by index, as the plugin numbers them: green, red, blue, cyan, magenta, yellow,
// black, white.
export const PEN_COLOURS = ["#00ff00", "#ff0000", "#0000ff", "#00ffff", "#ff00ff", "#ffff00", "#000000", "#ffffff"];
export const PEN_NAMES = ["Green", "Red", "Blue", "Cyan", "Magenta", "Yellow", "Black", "White"];

const word = (n) => [n & 0xff, (n >> 8) & 0xff];
const readWord = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);

// Each returns [command, payload bytes].
export const setSize = (width, height) => [SHOW.SET_SIZE, [...word(clampSide(width)), ...word(clampSide(height))]];
export const goTo = (slide) => [SHOW.GOTO, word(slide)];
export const getSlides = (first, last, what) => [SHOW.GET_SLIDES, [...word(first), ...word(last), what]];
export const penColour = (index) => [SHOW.PEN_COLOUR, [index]];
export const moveTo = (x, y) => [WAND_MOVE_TO, [...word(x), ...word(y)]];

export function clampSide(value) {
  return Math.max(1, Math.min(JPEG_MAX_SIDE, Math.round(value)));
}

// A point on the picture as the plugin's absolute moves take it: 0 to 65535 across the slide,
// as DeckPad scales its pen on the slide area.
export function slidePoint(x, y, rect) {
  const scale = (v, lo, size) => {
    if (v < lo) return 0;
    if (v >= lo + size) return 65535;
    return Math.floor((65535 * (v - lo)) / size);
  };
  return [scale(x, rect.left, rect.width), scale(y, rect.top, rect.height)];
}

// ---- what the plugin sends ----

export const parseName = (payload) => decodeWindows1252(payload);

export function parseCurrent(payload) {
  return payload.length >= 2 ? readWord(payload, 0) : null;
}

// Each title ends with a NUL; a last one without is still a title.
export function parseTitles(payload) {
  if (!payload.length) return [];
  const titles = decodeWindows1252(payload).split("\0");
  if (titles[titles.length - 1] === "") titles.pop();
  return titles;
}

// Slide number, text NUL, notes NUL; line breaks as the plugin writes them.
export function parseText(payload) {
  if (payload.length < 2) return null;
  const [text = "", notes = ""] = decodeWindows1252(payload.subarray(2)).split("\0");
  return { slide: readWord(payload, 0), text, notes };
}

// Slide number, width, height, the JPEG's byte count (32 bits), then the JPEG; null for a picture
// in another format or one that came short.
export function parseJpegImage(payload) {
  if (payload.length < 10) return null;
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  const length = view.getUint32(6, true);
  if (payload.length !== 10 + length || length < 2 || payload[10] !== 0xff || payload[11] !== 0xd8) return null;
  return {
    slide: readWord(payload, 0),
    width: readWord(payload, 2),
    height: readWord(payload, 4),
    jpeg: payload.subarray(10),
  };
}
