import type { Page } from "playwright-core";

/**
 * A scanner's burst as real key input in Chromium: through the browser's own input pipeline, so
 * the keys go wherever the focus is (a frame included), each stamped with the moment the burst
 * began, as a reader's keys arrive together; a loaded machine cannot pull them apart into typing.
 * Digits and Enter, as a barcode scanner sends them.
 */
export async function readerScan(page: Page, code: string) {
  const cdp = await page.context().newCDPSession(page);
  const timestamp = Date.now() / 1000;
  try {
    for (const key of [...code, "Enter"]) {
      const enter = key === "Enter";
      if (!enter && !/^\d$/.test(key)) throw new Error(`a scanner sends digits: ${key}`);
      const common = {
        key,
        code: enter ? "Enter" : `Digit${key}`,
        windowsVirtualKeyCode: enter ? 13 : key.charCodeAt(0),
        timestamp,
      };
      await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", text: enter ? "\r" : key, ...common });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
    }
  } finally {
    await cdp.detach();
  }
}
