// What a cashier does on the lane page in Chromium: find dialogs and buttons, work the pads, and
// send a wedge scanner's or badge reader's burst.
import { expect } from "vitest";
import type { Locator, Page } from "playwright-core";
import type { RunningHost } from "../host";
import { paced } from "./pace";
import { sendBurst } from "./wedgeBurst";

export function lanePage(page: Page) {
  const dialog = (name: string) => page.getByRole("dialog", { name, exact: true });
  const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
  const shown = (name: string, timeout = 15000) => expect.poll(() => dialog(name).count(), { timeout }).toBe(1);
  const gone = (name: string, timeout = 15000) => expect.poll(() => dialog(name).count(), { timeout }).toBe(0);
  /** Presses the keys of the first pad on the page, or of the pad inside the given dialog. */
  const pad = async (digits: string, enter: string, within?: string) => {
    const root: Page | Locator = within ? dialog(within) : page;
    const key = (name: string) => root.getByRole("button", { name, exact: true }).first();
    for (const d of digits) await key(d).click();
    await key(enter).click();
  };
  /** A scanner's or badge reader's burst; keys typed through the browser's input pipeline drift apart on a loaded machine. */
  const burst = (code: string) => page.evaluate(sendBurst, code);
  /** Nothing keeps the focus, as after a click on the screen's background. */
  const blur = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  /** From the sign-in of a page just loaded: the cashier signs in by badge, and opens the till unless it is open. */
  const signInToOpenTill = async (badge: string) => {
    await shown("Sign in", 30000);
    await blur();
    await burst(badge);
    const open = dialog("Open shift");
    const till = page.locator(".lane-id");
    await expect.poll(async () => (await open.count()) + (await till.count())).toBe(1);
    if ((await open.count()) === 1) await page.keyboard.press("Enter");
    await expect.poll(() => till.count()).toBe(1);
  };
  return {
    dialog,
    button,
    signInToOpenTill,
    shown,
    gone,
    pad,
    rows: () => page.locator(".ledger-row").count(),
    ready: (timeout = 15000) => expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout }).toBe(1),
    /** The label of the focused element, or its text. */
    focused: () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? null),
    burst,
    /** Resolves once the page has drawn its next frame: what was answered before it is on screen. */
    nextFrame: () => page.evaluate(() => new Promise<void>((drawn) => requestAnimationFrame(() => drawn()))),
    blur,
    /** From now on the page keeps every toast text and every dialog it shows, in order. */
    record: () =>
      page.evaluate(() => {
        const seen = { toasts: [] as string[], dialogs: [] as Array<{ label: string }> };
        (window as unknown as { seen: typeof seen }).seen = seen;
        new MutationObserver(() => {
          for (const t of document.querySelectorAll(".toast")) if (seen.toasts.at(-1) !== t.textContent) seen.toasts.push(t.textContent ?? "");
          const label = [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute("aria-label")).join(" + ");
          if (seen.dialogs.at(-1)?.label !== label) seen.dialogs.push({ label });
        }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      }),
    seen: () => page.evaluate(() => (window as unknown as { seen: { toasts: string[]; dialogs: Array<{ label: string }> } }).seen),
  };
}

/** Opens the lane's page at sign-in, its card terminal given up on after 2 s: a lost link leaves a payment unknown soon. */
export async function openWithShortCardTimeout(page: Page, host: RunningHost) {
  const signIn = page.getByRole("dialog", { name: "Sign in", exact: true });
  // A busy machine may take its time over the page's first load: the limit only says when to give up.
  await page.goto(`${host.base}/?token=${host.token}`, { timeout: paced(120000) });
  await signIn.waitFor({ timeout: paced(120000) });
  const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
  cfg.payments.cardTimeoutSeconds = 2;
  host.writeConfig(cfg);
  await page.reload({ timeout: paced(120000) });
  await signIn.waitFor({ timeout: paced(120000) });
}
