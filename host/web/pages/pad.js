// The touch pad's strokes as DeskWand makes them from its pen: each move sends the mean of the
// last four steps, clamped to a signed byte; a stroke that ends still (or never moved) is a tap;
// a touch held still for a while presses the left button, and its stroke drags.

export const HOLD_MS = 500;

const clampByte = (value) => Math.max(-128, Math.min(127, value));
const clampShort = (value) => Math.max(-32768, Math.min(32767, Math.round(value)));

class Averager {
  constructor() { this.reset(); }
  reset() { this.samples = [0, 0, 0, 0]; this.sum = 0; this.index = 0; }
  push(value) {
    this.sum += value - this.samples[this.index];
    this.samples[this.index] = value;
    this.index = (this.index + 1) % 4;
  }
  // Integer division as the handheld's, toward zero.
  mean() { return Math.trunc(this.sum / 4) || 0; }
}

export class Stroke {
  constructor() {
    this.x = new Averager();
    this.y = new Averager();
    this.moved = false;
  }

  down(x, y) {
    this.lastX = clampShort(x);
    this.lastY = clampShort(y);
    this.x.reset();
    this.y.reset();
    this.moved = false;
  }

  // The move to send, [dx, dy].
  move(x, y) {
    const newX = clampShort(x), newY = clampShort(y);
    this.x.push(newX - this.lastX);
    this.y.push(newY - this.lastY);
    this.lastX = newX;
    this.lastY = newY;
    const step = [clampByte(this.x.mean()), clampByte(this.y.mean())];
    if (step[0] || step[1]) this.moved = true;
    return step;
  }

  // Whether the stroke was a tap.
  up() { return this.x.mean() === 0 && this.y.mean() === 0; }
}
