// The presenter page on two phones at once (Debian's chromium through playwright-core), paired
// already by the cookies given: Ann upright, Bob sideways. Ann runs the show by button, swipe and
// the titles; both see each step; both draw on the show, each in the pen colour the plugin gave.
// It prints OPEN (the test opens the deck then), PEN (waits for "go-pen" while the test looks
// at the show), DRAWN ANN (waits for "go-bob" while the test looks for Ann's ink), DRAWN BOB, ENDED (the test kills the office then), GONE (the test starts it again
// with the deck), RESTART (the test starts the host again) and DONE.
// Usage: node presenter_page.mjs <origin> <cookie Ann> <cookie Bob> <folder> <screenshot folder or "-">
import { existsSync } from "node:fs";

import { launchChromium, pairedPhoneContext } from "./phone_browser.mjs";

const [origin, cookieAnn, cookieBob, folder, shots] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + "\n");
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForFile(name) {
  for (const deadline = Date.now() + 60000; !existsSync(`${folder}/${name}`);) {
    if (Date.now() > deadline) throw new Error(`no ${name} from the test`);
    await pause(20);
  }
}
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};

const browser = await launchChromium();

// The phones opened so far, for a picture of each when something fails.
const opened = [];
async function phone(name, cookie, viewport) {
  const context = await pairedPhoneContext(browser, origin, cookie, { viewport, deviceScaleFactor: 2 });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  page.on("pageerror", (error) => say(`${name}'s page: ${error}`));
  opened.push({ name, page });
  await page.goto(`${origin}/`);
  await page.evaluate((user) => localStorage.setItem("tavolin.name", user), name);
  const touch = await context.newCDPSession(page);
  const send = (type, points) => touch.send("Input.dispatchTouchEvent", { type, touchPoints: points });
  // A finger from one point of the slide (or of another element) to another, in fractions of its
  // box, at a hand's pace.
  const stroke = async (from, to, steps, stepMs, selector = "#slide-box") => {
    const box = await page.locator(selector).boundingBox();
    const at = ([fx, fy]) => [{ x: box.x + box.width * fx, y: box.y + box.height * fy }];
    await send("touchStart", at(from));
    for (let i = 1; i <= steps; ++i) {
      await send("touchMove", at([from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps]));
      if (stepMs) await pause(stepMs);
    }
    await send("touchEnd", []);
  };
  return { page, stroke };
}

// Colours at nine points of a canvas, as it was painted.
const samples = (page, selector) => page.$eval(selector, (canvas) => {
  const context = canvas.getContext("2d");
  const out = [];
  for (const fy of [0.5, 0.65, 0.8]) {
    for (const fx of [0.2, 0.5, 0.8]) {
      const [r, g, b] = context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data;
      out.push([r, g, b]);
    }
  }
  return out;
});
const near = (colour, wanted) => colour.every((c, i) => Math.abs(c - wanted[i]) <= 40);
const all = async (page, selector, wanted) => (await samples(page, selector)).every((c) => near(c, wanted));
const RED = [255, 0, 0], WHITE = [255, 255, 255];

const shot = async (page, name) => {
  if (shots !== "-") await page.screenshot({ path: `${shots}/${name}.png` });
};
const painted = (page, selector, slide) => page.locator(`${selector}[data-slide="${slide}"]`).waitFor();

try {
  const ann = await phone("Ann", cookieAnn, { width: 390, height: 844 });
  const bob = await phone("Bob", cookieBob, { width: 844, height: 390 });

  // The first page lists the presenter; Bob comes straight to it.
  await ann.page.locator("a.plugin", { hasText: "Presenter" }).waitFor();
  await shot(ann.page, "index-presenter-portrait");
  await ann.page.locator("a.plugin", { hasText: "Presenter" }).tap();
  await ann.page.waitForURL(`${origin}/presenter.html`);
  await bob.page.goto(`${origin}/presenter.html`);
  // The first phone's arrival has the plugin start the office, which may take long.
  for (const { page } of [ann, bob]) await page.locator("body[data-state=open]").waitFor({ timeout: 120000 });
  // Each has a pen colour of its own: green for the first, red for the next.
  check(await ann.page.inputValue("#colour") === "0" && await bob.page.inputValue("#colour") === "1",
    "pen colours " + await ann.page.inputValue("#colour") + " and " + await bob.page.inputValue("#colour"));
  say("OPEN");

  for (const { page } of [ann, bob]) await page.locator("#deck", { hasText: "deck.odp" }).waitFor({ timeout: 120000 });
  await ann.page.waitForFunction(() => document.querySelectorAll("#title-list button").length === 4);
  await ann.page.locator("#start").tap();
  await painted(ann.page, "#slide", 1);
  await ann.page.locator("#notes-text", { hasText: "Speak slowly" }).waitFor();
  await painted(ann.page, "#next", 2);
  // The screen stays on while the show runs, and only then.
  await ann.page.locator("body[data-awake=yes]").waitFor();

  // Next by the button: slide 2 is white below its line of text.
  await ann.page.locator("#forward").tap();
  await painted(ann.page, "#slide", 2);
  check(await all(ann.page, "#slide", WHITE), "slide 2 not white: " + JSON.stringify(await samples(ann.page, "#slide")));
  await painted(bob.page, "#slide", 2);

  // Next by a swipe to the left; the preview is slide 4, all red.
  await ann.stroke([0.8, 0.5], [0.2, 0.5], 6, 0);
  await painted(ann.page, "#slide", 3);
  await ann.page.locator("#notes-text", { hasText: "Point at the boxes" }).waitFor();
  await painted(ann.page, "#next", 4);
  check(await all(ann.page, "#next", RED), "preview not red: " + JSON.stringify(await samples(ann.page, "#next")));
  await ann.page.locator("#show-text").tap();
  await ann.page.locator("#slide-text", { hasText: "Groups" }).waitFor();
  await shot(ann.page, "presenter-portrait");

  // A slide by its title.
  await ann.page.locator("#show-titles").tap();
  await shot(ann.page, "presenter-titles-portrait");
  await ann.page.locator("#title-list button", { hasText: "Slide 4" }).tap();
  await painted(ann.page, "#slide", 4);
  check(await all(ann.page, "#slide", RED), "slide 4 not red: " + JSON.stringify(await samples(ann.page, "#slide")));
  await ann.page.locator("#next-note", { hasText: "End of the show" }).waitFor();
  await painted(bob.page, "#slide", 4);

  // Steps back to back all take effect.
  for (let i = 0; i < 3; ++i) await ann.page.locator("#previous").tap();
  await painted(bob.page, "#slide", 1);
  for (let i = 0; i < 3; ++i) await ann.page.locator("#forward").tap();
  await painted(ann.page, "#slide", 4);
  await painted(bob.page, "#slide", 4);
  // Keys as a clicker or the volume keys send them.
  await ann.page.keyboard.press("AudioVolumeUp");
  await painted(bob.page, "#slide", 3);
  await ann.page.keyboard.press("PageDown");
  await painted(bob.page, "#slide", 4);
  // A finger steps as it lifts off the button, and only there; a mouse steps by its click. Each
  // steps once: one step too many, or a finger that slid off and stepped, ends elsewhere than 4.
  await ann.page.locator("#previous").click();
  await painted(ann.page, "#slide", 3);
  await ann.stroke([0.5, 0.5], [0.5, -2], 4, 0, "#previous");
  await ann.page.locator("#forward").tap();
  await painted(ann.page, "#slide", 4);
  await painted(bob.page, "#slide", 4);

  // A countdown of three minutes is already in its last five.
  await ann.page.locator("#countdown").tap();
  await ann.page.fill("#minutes", "3");
  await ann.page.locator("#timer button[value=set]").tap();
  await ann.page.locator("#countdown[data-state=warning]", { hasText: /^2:5\d|^3:00$/ }).waitFor();

  // The pen: Ann in green across the middle, Bob in blue lower down.
  await ann.page.locator("#pen").tap();
  await bob.page.selectOption("#colour", "2");
  await bob.page.locator("#pen").tap();
  // The PC has one pointer: the second stroke waits until the first is on the show.
  say("PEN");
  await waitForFile("go-pen");
  await ann.stroke([0.15, 0.45], [0.85, 0.5], 12, 20);
  say("DRAWN ANN");
  await waitForFile("go-bob");
  await bob.stroke([0.15, 0.75], [0.85, 0.8], 12, 20);
  await shot(bob.page, "presenter-landscape");
  say("DRAWN BOB");

  await ann.page.locator("#end").tap();
  for (const { page } of [ann, bob]) await page.locator("body[data-show=stopped]").waitFor();
  await ann.page.locator("body:not([data-awake])").waitFor();
  say("ENDED");

  // The office gone and back: the page says so, then follows the deck again.
  for (const { page } of [ann, bob]) await page.locator("body[data-deck=none]").waitFor({ timeout: 60000 });
  say("GONE");
  await ann.page.locator("#deck", { hasText: "deck.odp" }).waitFor({ timeout: 120000 });
  await ann.page.locator("#start").tap();
  await painted(ann.page, "#slide", 1);
  await painted(bob.page, "#slide", 1);
  // Turned sideways, the page asks for pictures at its new size.
  await ann.page.setViewportSize({ width: 844, height: 390 });
  await ann.page.waitForFunction(() => {
    const slide = document.getElementById("slide");
    const box = document.getElementById("slide-box").getBoundingClientRect();
    return slide.dataset.slide === "1" && slide.width === Math.round(box.width * devicePixelRatio);
  });
  await shot(ann.page, "presenter-landscape-ann");

  // The PC's host goes and comes back, as when the phones slept: each page connects again and
  // asks anew for the slide it showed.
  say("RESTART");
  for (const { page } of [ann, bob]) await page.locator("body[data-state=lost]").waitFor();
  for (const { page } of [ann, bob]) {
    await page.locator("body[data-state=open]").waitFor({ timeout: 60000 });
    await painted(page, "#slide", 1);
    await painted(page, "#next", 2);
  }
  await ann.page.locator("#end").tap();
  await ann.page.locator("body[data-show=stopped]").waitFor();
  say("DONE");
} catch (error) {
  for (const { name, page } of opened) await shot(page, `failed-${name}`).catch(() => {});
  throw error;
} finally {
  await browser.close();
}
