// A phone's browser for the tests and benchmarks: Debian's chromium (TAVOLIN_CHROMIUM to name
// another) driven by playwright-core from TAVOLIN_PLAYWRIGHT, and a context at a phone's size
// with touch.
import { createRequire } from "node:module";

const require = createRequire(`${process.env.TAVOLIN_PLAYWRIGHT}/`);
const { chromium } = require("playwright-core");

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.TAVOLIN_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
}

// `options` adds to the phone's or overrides it (another viewport, a user agent).
export function phoneContext(browser, options = {}) {
  return browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, ...options });
}

// A phone paired already: it holds the device cookie the host gave it, and takes the host's
// self-signed certificate as the user did when pairing.
export async function pairedPhoneContext(browser, origin, cookie, options = {}) {
  const context = await phoneContext(browser, { ignoreHTTPSErrors: true, ...options });
  await context.addCookies([{ name: "tavolin_device", value: cookie, url: origin, secure: true, httpOnly: true, sameSite: "Strict" }]);
  return context;
}
