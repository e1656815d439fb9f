// The touch pad page in a phone's browser (Debian's chromium through playwright-core), paired
// already by the cookie given. Touches go in through the DevTools protocol as a phone's would.
// It prints READY, HELD, TAP and DONE, and after READY, HELD and TAP waits for the files "go1",
// "go2" and "go3" in the folder given, where the test has looked at the X pointer meanwhile (and
// put it over its window before the tap).
// Usage: node touchpad_page.mjs <origin> <device cookie> <folder> <screenshot folder or "-">
import { existsSync } from "node:fs";

import { launchChromium, pairedPhoneContext } from "./phone_browser.mjs";

const [origin, cookie, folder, shots] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + "\n");

async function waitForFile(name) {
  for (const deadline = Date.now() + 30000; !existsSync(`${folder}/${name}`);) {
    if (Date.now() > deadline) throw new Error(`no ${name} from the test`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const browser = await launchChromium();
try {
  const context = await pairedPhoneContext(browser, origin, cookie, { deviceScaleFactor: 2 });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  await page.goto(`${origin}/touchpad.html`);
  await page.locator("body[data-state=open]").waitFor();
  if (shots !== "-") await page.screenshot({ path: `${shots}/touchpad-portrait.png` });
  const box = await page.locator("#pad").boundingBox();
  const touch = await context.newCDPSession(page);
  const at = (x, y) => [{ x: box.x + x, y: box.y + y }];
  const send = (type, points) => touch.send("Input.dispatchTouchEvent", { type, touchPoints: points });

  // A stroke of ten steps of (8, 4).
  say("READY");
  await waitForFile("go1");
  await send("touchStart", at(40, 40));
  for (let i = 1; i <= 10; ++i) await send("touchMove", at(40 + 8 * i, 40 + 4 * i));
  await send("touchEnd", []);

  // A touch held still presses the left button until it ends.
  await send("touchStart", at(100, 100));
  await page.locator("#pad.dragging").waitFor();
  say("HELD");
  await waitForFile("go2");
  await send("touchEnd", []);
  await page.locator("#pad:not(.dragging)").waitFor();

  // A touch that ends where it began clicks.
  say("TAP");
  await waitForFile("go3");
  await send("touchStart", at(60, 60));
  await send("touchEnd", []);

  // The phone's keyboard and the key row.
  await page.locator("#typing").focus();
  await page.keyboard.type("hi");
  await page.locator("[data-key=esc]").tap();
  if (shots !== "-") {
    await page.setViewportSize({ width: 844, height: 390 });
    await page.screenshot({ path: `${shots}/touchpad-landscape.png` });
  }
  say("DONE");
} finally {
  await browser.close();
}
