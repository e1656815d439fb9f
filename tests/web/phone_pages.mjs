// A phone's browser through pairing and the pages: Debian's chromium driven by playwright-core,
// at phone size with touch. Pairs through the certificate warning with the address given, prints
// "CODE <code>" for the test to approve on the PC, then opens the chat as "Pocket", says a line,
// waits for "yo" from the PC's side and sends one the PC cannot show all of. Then it prints
// "RESTART", waits for the file "go" in the folder given while the test starts the host again,
// and sees the page connect again by itself.
// Usage: node phone_pages.mjs <pairing address> <folder> <screenshot folder or "-">
import { existsSync } from "node:fs";

import { launchChromium, phoneContext } from "./phone_browser.mjs";

const [address, folder, shots] = process.argv.slice(2);
const origin = new URL(address).origin;

const say = (line) => process.stdout.write(line + "\n");
const shot = async (page, name) => {
  if (shots !== "-") await page.screenshot({ path: `${shots}/${name}.png` });
};

const browser = await launchChromium();
try {
  const context = await phoneContext(browser, {
    deviceScaleFactor: 2,
    userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156 Mobile Safari/537.36",
  });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);

  // The self-signed certificate stops the first visit; the user goes on past the warning once.
  // A loaded machine may take a while to start the browser and shake hands: the first visit
  // gets the time the rest of the steps get.
  let firstVisit = "the page loaded";
  try {
    await page.goto(address, { timeout: 60000 });
  } catch (error) {
    firstVisit = String(error);
  }
  if (!/CERT/.test(firstVisit)) throw new Error(`no certificate warning on the first visit: ${firstVisit}`);
  // The warning takes the bypass typed on it once it is up; it may still be loading.
  for (let tries = 0; ; ++tries) {
    await page.waitForLoadState("domcontentloaded");
    await page.keyboard.type("thisisunsafe");
    try {
      await page.waitForURL(`${origin}/pair`, { timeout: 3000 });
      break;
    } catch (error) {
      if (tries === 4) throw error;
    }
  }
  const code = await page.locator("#code").filter({ hasText: /^\d{4}$/ }).textContent();
  await shot(page, "pair-portrait");
  say(`CODE ${code}`);

  // On the PC's yes the page opens the plugins.
  await page.waitForURL(`${origin}/`, { timeout: 30000 });
  await page.locator("a.plugin", { hasText: "Chat" }).waitFor();
  await page.fill("#name", "Pocket");
  await page.locator("#name").dispatchEvent("change");
  await shot(page, "index-portrait");
  await page.locator("a.plugin", { hasText: "Chat" }).tap();

  await page.waitForURL(`${origin}/chat.html`);
  await page.locator("body[data-state=open]").waitFor();
  await page.locator("#members li", { hasText: "Desk" }).waitFor();
  await page.fill("#text", "hello from the phone");
  await page.locator("button[type=submit]").tap();
  await page.locator("#lines li", { hasText: "Desk: yo" }).waitFor();
  say("SAW yo");
  await page.fill("#text", "tea ☕ ok");
  await page.locator("button[type=submit]").tap();
  await page.locator("#hint", { hasText: "1 character" }).waitFor();
  await shot(page, "chat-portrait");
  await page.setViewportSize({ width: 844, height: 390 });
  await shot(page, "chat-landscape");

  // The PC's host goes and comes back, as when the phone slept or the network dropped.
  say("RESTART");
  await page.locator("body[data-state=lost]").waitFor();
  for (const deadline = Date.now() + 30000; !existsSync(`${folder}/go`);) {
    if (Date.now() > deadline) throw new Error("no go from the test");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await page.locator("body[data-state=open]").waitFor({ timeout: 30000 });
  await page.locator("#members li", { hasText: "Pocket" }).waitFor();
  say("BACK");
  await page.goto(`${origin}/`);
  await shot(page, "index-landscape");
  say("DONE");
} finally {
  await browser.close();
}
