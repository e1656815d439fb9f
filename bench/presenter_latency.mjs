// The phone's side of tavolin_presenter_latency_bench: the presenter page in Debian's chromium
// (playwright-core), paired by the cookie given. It starts the show, prints "SIZE <width>
// <height>" (the picture's size in pixels), then in each round taps Next three times and goes
// back to the first slide by its title. For each Next it prints "NEXT <slide> <ms>", the time from
// the finger lifting off the button to the new slide drawn on the page's canvas, once the next
// slide's preview is there too (so the office is idle), and waits for the file "ack<n>" in the
// folder given, which the bench writes after its own render of that slide. Then at a new size it
// goes back to the first slide by its title and prints "GOTO <ms> <width> <height>" for that tap,
// which needs a render.
// Usage: node presenter_latency.mjs <origin> <device cookie> <folder> <rounds>
import { existsSync } from "node:fs";

import { launchChromium, pairedPhoneContext } from "../tests/web/phone_browser.mjs";

const [origin, cookie, folder, rounds] = process.argv.slice(2);

async function waitForFile(name) {
  for (const deadline = Date.now() + 60000; !existsSync(`${folder}/${name}`);) {
    if (Date.now() > deadline) throw new Error(`no ${name} from the bench`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

const browser = await launchChromium();
try {
  const context = await pairedPhoneContext(browser, origin, cookie, { deviceScaleFactor: 2 });
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  await page.goto(`${origin}/presenter.html`);
  await page.locator("body[data-state=open]").waitFor();
  await page.locator("#deck", { hasText: "deck.odp" }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll("#title-list button").length === 4);
  // When the finger lifted (a Next steps then), the click's time (a title steps on its click), and
  // the time each slide was drawn, on the page's own clock.
  await page.evaluate(() => {
    window.bench = { lifted: 0, clicked: 0, drawn: new Map() };
    document.addEventListener("pointerup", () => { window.bench.lifted = performance.now(); }, true);
    document.addEventListener("click", () => { window.bench.clicked = performance.now(); }, true);
    // The first time each slide is drawn: the page draws it again whenever another picture lands.
    new MutationObserver(() => {
      const slide = Number(document.getElementById("slide").dataset.slide);
      if (slide && !window.bench.drawn.has(slide)) window.bench.drawn.set(slide, performance.now());
    }).observe(document.getElementById("slide"), { attributes: true, attributeFilter: ["data-slide"] });
  });
  const painted = (selector, slide) => page.locator(`${selector}[data-slide="${slide}"]`).waitFor();
  await page.locator("#start").tap();
  await painted("#slide", 1);
  await painted("#next", 2);
  const size = await page.$eval("#slide", (canvas) => [canvas.width, canvas.height]);
  process.stdout.write(`SIZE ${size[0]} ${size[1]}\n`);
  let n = 0;
  for (let round = 0; round < Number(rounds); ++round) {
    for (let slide = 2; slide <= 4; ++slide) {
      await page.evaluate(() => window.bench.drawn.clear());
      await page.locator("#forward").tap();
      await painted("#slide", slide);
      if (slide < 4) await painted("#next", slide + 1);
      const ms = await page.evaluate((s) => window.bench.drawn.get(s) - window.bench.lifted, slide);
      process.stdout.write(`NEXT ${slide} ${ms.toFixed(3)}\n`);
      await waitForFile(`ack${++n}`);
    }
    // A size neither the page nor the plugin has pictures at: the title's slide is rendered now.
    await page.setViewportSize({ width: 300 + 4 * round, height: 844 });
    await page.waitForFunction(() => {
      const slide = document.getElementById("slide");
      const box = document.getElementById("slide-box").getBoundingClientRect();
      return slide.dataset.slide === "4" && slide.width === Math.round(box.width * devicePixelRatio);
    });
    await page.evaluate(() => window.bench.drawn.clear());
    await page.locator("#show-titles").tap();
    await page.locator("#title-list button[data-slide='1']").tap();
    await painted("#slide", 1);
    await painted("#next", 2);
    const ms = await page.evaluate(() => window.bench.drawn.get(1) - window.bench.clicked);
    const size = await page.$eval("#slide", (canvas) => [canvas.width, canvas.height]);
    process.stdout.write(`GOTO ${ms.toFixed(3)} ${size[0]} ${size[1]}\n`);
    await waitForFile(`ack${++n}`);
  }
  await page.locator("#end").tap();
  await page.locator("body[data-show=stopped]").waitFor();
  process.stdout.write("DONE\n");
} finally {
  await browser.close();
}
