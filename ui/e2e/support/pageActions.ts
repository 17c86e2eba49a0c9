// What a walk running inside the cashier page does as a person would: wait for an element, press
// a button by its text, type into a labelled field, tap digits on a pad, let a frame be drawn.

/** The end-to-end run's pace (support/pace.ts), written into the page's bundle. */
declare const __E2E_PACE__: number;

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Resolves once what the page holds now has been through layout and paint: two frames on. */
export const painted = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));

/** Waits for `find` to answer, `ms` on an idle machine and longer at the run's pace. */
export async function until<T>(find: () => T | null | undefined | false, idleMs = 30000): Promise<T> {
  const ms = idleMs * __E2E_PACE__;
  const started = Date.now();
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() - started > ms) throw new Error(`not found in time: ${find.toString()}`);
    await sleep(100);
  }
}

/** A key pressed on whatever holds the focus, as the page's own key handlers see it. */
export const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

/** A wedge burst of the first demo product (GH₵95.00), made in one task: one line more on the sale. */
export async function sellRice() {
  const rows = document.querySelectorAll(".ledger-row").length;
  for (const key of [..."6031000000107", "Enter"]) keydown(key);
  await until(() => document.querySelectorAll(".ledger-row").length > rows);
}

export const textOf = (el: Element) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
export const buttonStarting = (text: string, root: ParentNode = document) =>
  [...root.querySelectorAll("button")].find((b) => !b.disabled && textOf(b).startsWith(text));
export const click = async (text: string, root?: ParentNode) => (await until(() => buttonStarting(text, root))).click();

/** Types into the field of the label that starts with `label`, or the field named `label`, as React sees typing. */
export async function fill(label: string, value: string) {
  const field = await until(
    () =>
      [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input") ??
      document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`),
  );
  setValue(field, value);
}

/** Sets the field's text as React sees typing: through the prototype's setter, then its input event. */
export function setValue(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export async function pad(digits: string, enter: string) {
  for (const d of digits) await click(d);
  await click(enter);
}

/** From the sign-in screen: the employee signs in by number and PIN and opens the till, ready to sell. */
export async function openTill(code: string, pin: string, ms = 120000) {
  await pad(code, "Next");
  await pad(pin, "Sign in");
  await until(() => document.querySelector('[role="dialog"][aria-label="Open shift"]')?.contains(document.activeElement), ms);
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"), ms);
}

/** The centre of the element in screen pixels, where the X server's pointer clicks it. */
export function onScreen(el: Element): string {
  const r = el.getBoundingClientRect();
  return `${Math.round(window.screenX + r.left + r.width / 2)} ${Math.round(window.screenY + r.top + r.height / 2)}`;
}

/**
 * From the sign-in screen: the admin (999, with the demo PIN unless given) opens the till and signs in to the back office;
 * `onOpenShift` runs on the open-shift screen first, and may open the shift itself.
 */
export async function adminInBackOffice(onOpenShift?: () => Promise<void>, pin = "7294") {
  await pad("999", "Next");
  await pad(pin, "Sign in");
  await onOpenShift?.();
  const ready = () => document.body.textContent?.includes("Ready for the next customer");
  if (!ready()) await click("Open shift with");
  await until(ready);
  // The lane's keys listen from just after the screen shows: press F10 until the menu opens.
  const menu = await until(() => {
    const open = document.querySelector('[role="dialog"][aria-label="Shift menu"]');
    if (!open) document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", bubbles: true }));
    return open;
  });
  await click("Back office", menu);
  await fill("Employee code:PIN, or tap badge", `999:${pin}`);
  await click("Sign in");
}

/** Every toast the page shows from now on, in order, however briefly a slow page shows it. */
export function toastsFromNow(): string[] {
  const toasts: string[] = [];
  new MutationObserver(() => {
    const text = document.querySelector(".toast")?.textContent;
    if (text && toasts.at(-1) !== text) toasts.push(text);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  return toasts;
}

/** Resolves at the next press of Pause, the key the window tests send once their screenshot is taken. */
export const pausePressed = () =>
  new Promise<void>((r) =>
    window.addEventListener("keydown", function onKey(e) {
      if (e.key !== "Pause") return;
      window.removeEventListener("keydown", onKey, true);
      r();
    }, true),
  );

/**
 * The page falls behind its keys after the `after`-th character key, for `ms` (past the reader's
 * idle time unless told), as on a busy machine: the web view hands over no key meanwhile, and the
 * keys and clicks after it wait.
 */
export function stallAfter(after: number, ms = 300) {
  let keys = 0;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key.length !== 1 || ++keys < after) return;
    window.removeEventListener("keydown", onKeyDown, { capture: true });
    const until = performance.now() + ms;
    while (performance.now() < until);
  };
  window.addEventListener("keydown", onKeyDown, { capture: true });
}
