// Packets as the host's links carry them: a command byte, a 16-bit little-endian payload length
// (65535 announces a 32-bit length after it), then the payload. One WebSocket message is one packet.

export const LINK_CONNECT = 2;
export const LINK_ACCEPTED = 3;
export const LINK_NO_PLUGIN = 4;
export const LINK_PING = 5;
const ESCAPE_LENGTH = 65535;

export function encodePacket(command, payload = new Uint8Array(0)) {
  const bytes = payload instanceof Uint8Array ? payload : Uint8Array.from(payload);
  const extended = bytes.length >= ESCAPE_LENGTH;
  const header = extended ? 7 : 3;
  const packet = new Uint8Array(header + bytes.length);
  const view = new DataView(packet.buffer);
  packet[0] = command;
  view.setUint16(1, extended ? ESCAPE_LENGTH : bytes.length, true);
  if (extended) view.setUint32(3, bytes.length, true);
  packet.set(bytes, header);
  return packet;
}

// The command and payload of a message that is exactly one packet; null for anything else.
export function decodePacket(message) {
  const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
  if (bytes.length < 3) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let length = view.getUint16(1, true);
  let header = 3;
  if (length === ESCAPE_LENGTH) {
    if (bytes.length < 7) return null;
    length = view.getUint32(3, true);
    header = 7;
  }
  if (header + length !== bytes.length) return null;
  return { command: bytes[0], payload: bytes.subarray(header) };
}

// The first packet of a link: plugin name, NUL, user name, NUL, and the flag a handheld sends.
export function connectPacket(plugin, user) {
  const { bytes: name } = encodeWindows1252(user);
  const { bytes: target } = encodeWindows1252(plugin);
  return encodePacket(LINK_CONNECT, [...target, 0, ...name, 0, 1]);
}

// Windows-1252 between 0x80 and 0x9F; the rest of its first 256 code points are Latin-1's.
const HIGH = "\u20ac\0\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\0\u017d\0" +
  "\0\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\0\u017e\u0178";
const TO_BYTE = new Map([...HIGH].map((c, i) => [c, 0x80 + i]).filter(([c]) => c !== "\0"));

// The text as Windows-1252 bytes; characters it has no byte for are dropped and counted.
export function encodeWindows1252(text) {
  const bytes = [];
  let dropped = 0;
  for (const c of text) {
    const code = c.codePointAt(0);
    if (TO_BYTE.has(c)) bytes.push(TO_BYTE.get(c));
    else if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) bytes.push(code);
    else dropped++;
  }
  return { bytes: Uint8Array.from(bytes), dropped };
}

export function decodeWindows1252(bytes) {
  let text = "";
  for (const b of bytes) {
    const c = b >= 0x80 && b <= 0x9f ? HIGH[b - 0x80] : String.fromCharCode(b);
    text += c === "\0" && b !== 0 ? "\ufffd" : c;
  }
  return text;
}

// A name behind its one-byte length, as chat packets carry names; and what follows it.
export function splitName(payload) {
  if (payload.length < 1 || payload[0] > payload.length - 1) return null;
  return { name: decodeWindows1252(payload.subarray(1, 1 + payload[0])), rest: payload.subarray(1 + payload[0]) };
}

export function withName(name, rest = new Uint8Array(0)) {
  const { bytes } = encodeWindows1252(name);
  const shown = bytes.subarray(0, 255);
  return Uint8Array.from([shown.length, ...shown, ...rest]);
}
