// Runs inside the lane's window: an admin opens the till, walks through every back-office section
// and downloads the import template, as a person would with the mouse.
import { logLine } from "../../src/boot/logLine";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(find: () => T | null | undefined, ms = 30000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() - started > ms) throw new Error("not found in time");
    await sleep(100);
  }
}

const textOf = (el: Element) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
const buttonStarting = (text: string, root: ParentNode = document) =>
  [...root.querySelectorAll("button")].find((b) => !b.disabled && textOf(b).startsWith(text));
const click = async (text: string, root?: ParentNode) => (await until(() => buttonStarting(text, root))).click();

async function fill(label: string, value: string) {
  const field = await until(() => [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input"));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

async function pad(digits: string, enter: string) {
  for (const d of digits) await click(d);
  await click(enter);
}

async function walk() {
  await pad("999", "Next");
  await pad("7294", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  // The lane's keys are listened for once the screen has painted, a moment after its text shows.
  const shiftMenu = await until(() => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", bubbles: true }));
    return document.querySelector('[role="dialog"][aria-label="Shift menu"]');
  });
  await click("Back office", shiftMenu);
  await fill("Employee code:PIN, or tap badge", "999:7294");
  await click("Sign in");
  const nav = await until(() => document.querySelector('nav[aria-label="Back office sections"]'));
  const visited: string[] = [];
  for (const section of [...nav.querySelectorAll("button")].map(textOf)) {
    await click(section, nav);
    await until(() => document.querySelector("main.bo-main")?.textContent);
    await sleep(300);
    visited.push(section);
  }
  await click("Products & prices", nav);
  await click("Import from Excel");
  (await until(() => [...document.querySelectorAll("a")].find((a) => a.textContent === "Download template"))).click();
  logLine("INFO", `test: back office sections: ${visited.join(", ")}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
