// The phone's side of tavolin_touchpad_latency_bench: the touch pad page in Debian's chromium
// (playwright-core), paired by the cookie given. Strokes of 12 moves of 4 pixels, back and
// forth; before each move it prints "M <CLOCK_MONOTONIC nanoseconds>", when it dispatches the
// touch, and after it "T <Unix time in nanoseconds>", when the page's move event began (heard
// first, in the capture phase); then it waits for the file "ack<n>" in the folder given, which
// the bench writes once the pointer has arrived.
// Usage: node touchpad_latency.mjs <origin> <device cookie> <folder> <strokes>
import { existsSync } from "node:fs";

import { launchChromium, pairedPhoneContext } from "../tests/web/phone_browser.mjs";

const [origin, cookie, folder, strokes] = process.argv.slice(2);

async function waitForFile(name) {
  for (const deadline = Date.now() + 10000; !existsSync(`${folder}/${name}`);) {
    if (Date.now() > deadline) throw new Error(`no ${name} from the bench`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const browser = await launchChromium();
try {
  const context = await pairedPhoneContext(browser, origin, cookie);
  const page = await context.newPage();
  await page.goto(`${origin}/touchpad.html`);
  await page.locator("body[data-state=open]").waitFor();
  const box = await page.locator("#pad").boundingBox();
  const touch = await context.newCDPSession(page);
  await page.evaluate(() => {
    window.benchMoves = [];
    const type = "onpointerrawupdate" in window ? "pointerrawupdate" : "pointermove";
    window.addEventListener(type, () => window.benchMoves.push(performance.timeOrigin + performance.now()), true);
  });
  const send = (type, x) => touch.send("Input.dispatchTouchEvent",
    { type, touchPoints: type === "touchEnd" ? [] : [{ x: box.x + x, y: box.y + 100 }] });
  let n = 0;
  for (let s = 0; s < Number(strokes); ++s) {
    const direction = s % 2 ? -1 : 1;
    const from = direction > 0 ? 40 : 40 + 48;
    await send("touchStart", from);
    for (let i = 1; i <= 12; ++i) {
      process.stdout.write(`M ${process.hrtime.bigint()}\n`);
      await send("touchMove", from + direction * 4 * i);
      let began;
      while ((began = await page.evaluate(() => window.benchMoves.shift())) === undefined);
      process.stdout.write(`T ${Math.round(began * 1e6)}\n`);
      await waitForFile(`ack${++n}`);
    }
    await send("touchEnd", 0);
  }
  process.stdout.write("DONE\n");
} finally {
  await browser.close();
}
