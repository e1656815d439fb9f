// The pages' packet framing against the host's wire layout.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  connectPacket, decodePacket, decodeWindows1252, encodePacket, encodeWindows1252, splitName, withName,
} from "../../host/web/pages/framing.js";

test("short and extended packets round-trip with the host's header layout", () => {
  const cases = [
    { length: 0, header: [0x50, 0, 0] },
    { length: 2, header: [0x50, 2, 0] },
    { length: 65534, header: [0x50, 0xfe, 0xff] },
    { length: 65535, header: [0x50, 0xff, 0xff, 0xff, 0xff, 0, 0] },
    { length: 70000, header: [0x50, 0xff, 0xff, 0x70, 0x11, 0x01, 0] },
  ];
  for (const { length, header } of cases) {
    const payload = Uint8Array.from({ length }, (_, i) => i & 0xff);
    const packet = encodePacket(0x50, payload);
    assert.deepEqual([...packet.subarray(0, header.length)], header, `header for ${length}`);
    assert.equal(packet.length, header.length + length);
    const decoded = decodePacket(packet.buffer);
    assert.equal(decoded.command, 0x50);
    assert.deepEqual(decoded.payload, payload);
  }
});

test("a message that is not exactly one packet decodes to nothing", () => {
  for (const bytes of [[], [5, 0], [5, 1, 0], [5, 0, 0, 9], [5, 0xff, 0xff, 1, 0, 0], [5, 0xff, 0xff, 0, 0, 0, 0, 1]])
    assert.equal(decodePacket(Uint8Array.from(bytes)), null, JSON.stringify(bytes));
  assert.deepEqual(decodePacket(Uint8Array.from([5, 0xff, 0xff, 0, 0, 0, 0])).payload.length, 0);
});

test("the connect packet names plugin and user as a handheld does", () => {
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  assert.deepEqual([...connectPacket("TavolinChat", "Ann")], [2, 17, 0, ...ascii("TavolinChat"), 0, ...ascii("Ann"), 0, 1]);
});

test("text goes out as Windows-1252 with what it cannot carry dropped and counted", () => {
  const cases = [
    ["plain", [0x70, 0x6c, 0x61, 0x69, 0x6e], 0],
    ["café €5 — “ok”", [0x63, 0x61, 0x66, 0xe9, 0x20, 0x80, 0x35, 0x20, 0x97, 0x20, 0x93, 0x6f, 0x6b, 0x94], 0],
    ["Œuvre™ ÿ", [0x8c, 0x75, 0x76, 0x72, 0x65, 0x99, 0x20, 0xff], 0],
    ["日本 ok 😀", [0x20, 0x6f, 0x6b, 0x20], 3],
    ["\u0081", [], 1],
  ];
  for (const [text, bytes, dropped] of cases) {
    const encoded = encodeWindows1252(text);
    assert.deepEqual([...encoded.bytes], bytes, text);
    assert.equal(encoded.dropped, dropped, text);
    if (!dropped) assert.equal(decodeWindows1252(encoded.bytes), text);
  }
  assert.equal(decodeWindows1252(Uint8Array.from([0x81, 0x41])), "\ufffdA");
});

test("names travel behind their length, cut at 255 bytes", () => {
  const packet = withName("Désirée", Uint8Array.from([104, 105]));
  assert.deepEqual(splitName(packet), { name: "Désirée", rest: Uint8Array.from([104, 105]) });
  assert.equal(withName("x".repeat(300))[0], 255);
  assert.equal(splitName(Uint8Array.from([5, 65])), null);
  assert.equal(splitName(new Uint8Array(0)), null);
});
