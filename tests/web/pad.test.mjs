// The touch pad's strokes against DeskWand's averaging and clamping.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Stroke } from "../../host/web/pages/pad.js";

const moves = (stroke, points) => points.map(([x, y]) => stroke.move(x, y));

test("each move sends the mean of the last four steps", () => {
  const stroke = new Stroke();
  stroke.down(100, 100);
  assert.deepEqual(moves(stroke, [[108, 100], [116, 96], [124, 92], [132, 88], [140, 84], [140, 84]]),
    [[2, 0], [4, -1], [6, -2], [8, -3], [8, -4], [6, -3]]);
  // Means go toward zero as the handheld's integer division does.
  stroke.down(0, 0);
  assert.deepEqual(moves(stroke, [[-3, 3], [-6, 6]]), [[0, 0], [-1, 1]]);
});

test("steps are clamped to a signed byte and positions to 16 bits", () => {
  const stroke = new Stroke();
  stroke.down(0, 0);
  assert.deepEqual(moves(stroke, [[2000, -2000], [4000, -4000]]), [[127, -128], [127, -128]]);
  stroke.down(40000, -40000);
  assert.deepEqual(stroke.move(40004, -39996), [0, 0]);
});

test("a stroke that ends still or never moved is a tap", () => {
  const cases = [
    { points: [], tap: true },
    { points: [[1, 0]], tap: true },
    { points: [[40, 0], [80, 0]], tap: false },
    { points: [[40, 0], [40, 0], [40, 0], [40, 0], [40, 0]], tap: true },
    { points: [[40, 0], [40, 0], [40, 0], [40, 0]], tap: false },
  ];
  for (const { points, tap } of cases) {
    const stroke = new Stroke();
    stroke.down(0, 0);
    moves(stroke, points);
    assert.equal(stroke.up(), tap, JSON.stringify(points));
  }
});
