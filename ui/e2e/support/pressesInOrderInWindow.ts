// Runs inside the lane's window while the test presses with the X server's keys and pointer; the
// page's own clock may be set apart from the keys' stamps first (__PAGE_CLOCK_AHEAD__, in ms), as a
// display server's clock stands apart from the page's. Each step logs "test: ready <step>" with
// where the test is to click, and what the page then holds, kept or did as "test: <step>: …":
// - the opening float typed and "Open shift with" clicked at once, the page busy in the middle;
// - the product editor's selling price typed and Save clicked at once, the page held busy at the point;
// - a click on the cost price followed at once by keys;
// - on the lane, Enter on "Take payment", Escape on it, and the cash typed and Confirm clicked at
//   once, the page busy in the middle;
// - at the close, the count typed and Submit count clicked at once, the page busy in the middle.
import { IpcDatabaseClient } from "../../src/core/db/ipcDatabaseClient";
import type { HalBridge } from "../../src/host/halBridge";
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, fill, keydown, onScreen, painted, pausePressed, sellRice, setValue, stallAfter, until } from "./pageActions";
import { setPageClockAhead } from "./pageClockAhead";

declare const __PAGE_CLOCK_AHEAD__: number;
if (__PAGE_CLOCK_AHEAD__ !== 0) setPageClockAhead(__PAGE_CLOCK_AHEAD__);

const db = new IpcDatabaseClient((window as unknown as { __POS_IPC__: Pick<HalBridge, "invoke"> }).__POS_IPC__);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const editor = () => document.querySelector('[aria-label="Product editor"]')!;
const field = (label: string, root: ParentNode = document) =>
  [...root.querySelectorAll("label")].find((l) => l.firstChild?.textContent?.trim() === label)!.querySelector("input")!;
const buttonNamed = (name: string, root: ParentNode) => [...root.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(name))!;
/** What the editor says: its notices, in order, those with words in them. */
const statusOf = (root: ParentNode) =>
  [...root.querySelectorAll('[role="status"], [role="alert"]')]
    .map((el) => el.textContent?.trim() ?? "")
    .filter(Boolean)
    .join(" | ");

// How far the page's clock stood ahead of the stamps of the keys and the pointer presses it took
// since the last step: the least and the most, delay included.
const ahead = { key: [] as number[], pointer: [] as number[] };
for (const [kind, types] of [["key", ["keydown", "keyup"]], ["pointer", ["pointerdown", "pointerup"]]] as const)
  for (const type of types) window.addEventListener(type, (e) => e.isTrusted && ahead[kind].push(performance.now() - e.timeStamp), true);
const spread = (seen: number[]) => (seen.length === 0 ? "none" : `${Math.round(Math.min(...seen))}..${Math.round(Math.max(...seen))}`);

/** Logs "ready <step>" once the page has painted, then waits for the test's Pause and logs what `holds` then says. */
async function step(name: string, place: string, holds: () => string | Promise<string>) {
  await painted();
  const done = pausePressed();
  say(`ready ${name}${place}`);
  await done;
  await painted();
  await said(name, holds);
}

/**
 * Logs "ready <step>", then what `outcome` says once it comes. No Pause is waited for: a key
 * pressed before the dialog the test's press opens does nothing there, as a second Enter does not.
 */
async function outcome(name: string, place: string, outcome: () => Promise<string>) {
  await painted();
  say(`ready ${name}${place}`);
  await said(name, outcome);
}

async function said(name: string, holds: () => string | Promise<string>) {
  say(`${name}: ${await holds()}`);
  logLine("INFO", `clock: page ahead of keys ${spread(ahead.key)} ms, of the pointer ${spread(ahead.pointer)} ms`);
  ahead.key = [];
  ahead.pointer = [];
}

// The last is the rice's own, so the lane sells it at GH₵95.00 after.
const PRICES = ["54.53", "70.45", "95.00"];

/** The opening float's GH₵1 count typed and "Open shift with" clicked at once, the page busy in the middle. */
async function openWithFloat() {
  const shift = await until(() => dialog("Open shift"));
  const ones = await until(() => shift.querySelector<HTMLInputElement>('input[aria-label="GH₵1 count"]'));
  // The float is the GH₵1 coins alone.
  for (const count of shift.querySelectorAll<HTMLInputElement>('input[aria-label$=" count"]')) setValue(count, "0");
  ones.focus();
  ones.select();
  stallAfter(1, 400);
  await outcome("float", `: open at ${onScreen(buttonNamed("Open shift with", shift))}`, async () => {
    await until(() => document.body.textContent?.includes("Ready for the next customer"), 60000);
    const [till] = await db.all<{ opening_float: number }>("SELECT opening_float FROM till_session WHERE status = 'open'");
    return `shown ${ones.value} kept ${till!.opening_float}`;
  });
}

async function backOffice(round: number) {
  if (round === 1) await adminInBackOffice(openWithFloat);
  else {
    keydown("F10");
    await click("Back office", await until(() => dialog("Shift menu")));
    await fill("Employee code:PIN, or tap badge", "999:7294");
    await click("Sign in");
  }
  await fill("Search products", "Jasmine");
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Jasmine Rice 5kg")));
  (row as HTMLElement).click();
  await until(() => editor()?.querySelector("h3")?.textContent === "Jasmine Rice 5kg");
  const price = field("Selling price (GH₵, tax incl.)", editor());
  for (const [i, typed] of PRICES.entries()) {
    setValue(price, "");
    price.focus();
    // Busy at the point, as a lane is while it draws: the keys after it and the click wait.
    stallAfter(3, 400);
    await outcome(`price ${round}.${i + 1}`, `: save at ${onScreen(buttonNamed("Save", editor()))}`, async () => {
      await until(() => statusOf(editor()).startsWith("Saved"), 60000);
      const [kept] = await db.all<{ unit_price: number }>(
        "SELECT unit_price FROM price JOIN product ON product.id = price.product_id WHERE product.sku = 'RICE5' AND price.deleted = 0 ORDER BY effective_from DESC, price.version DESC LIMIT 1",
      );
      return `shown ${price.value} kept ${kept!.unit_price} said ${statusOf(editor())}`;
    });
  }
  const [name, cost] = [field("Name", editor()), field("Cost price (GH₵)", editor())];
  for (let i = 1; i <= 3; i++) {
    setValue(cost, "");
    name.focus();
    await step(`after a click ${round}.${i}`, `: cost at ${onScreen(cost)}`, () => `name "${name.value}" cost "${cost.value}"`);
  }
  await click("Sign out & close");
}

async function lane(round: number) {
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  await sellRice();
  keydown("F9");
  await until(() => dialog("Take payment")?.contains(document.activeElement));
  await outcome(`exact ${round}`, "", async () => (await until(() => dialog("Sale complete"), 60000)) && "sale complete");
  await click("Next customer", dialog("Sale complete")!);
  await until(() => document.body.textContent?.includes("Ready for the next customer"));

  await sellRice();
  keydown("F9");
  await until(() => dialog("Take payment")?.contains(document.activeElement));
  await outcome(`escape ${round}`, "", async () => (await until(() => !dialog("Take payment"), 60000)) && "take payment closed");

  keydown("F9");
  await click("Other cash", await until(() => dialog("Take payment")));
  const cash = await until(() => dialog("Cash received"));
  await until(() => cash.contains(document.activeElement));
  stallAfter(2, 400);
  await outcome(`cash ${round}`, `: confirm at ${onScreen(buttonNamed("Confirm", cash))}`, async () => {
    const done = await until(() => dialog("Sale complete"), 60000);
    return done.querySelector(".change")?.textContent ?? "no change shown";
  });
  await click("Next customer", dialog("Sale complete")!);
}

async function close() {
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  keydown("F10");
  await click("X report", await until(() => dialog("Shift menu")));
  const row = await until(() => [...document.querySelectorAll(".report-row")].find((r) => r.textContent?.includes("Expected in drawer")));
  const expected = Math.round(Number(row.querySelectorAll("span")[1]!.textContent!.replace(/[^0-9.]/g, "")) * 100);
  await click("Back", dialog("Shift menu")!);
  await click("Close shift", dialog("Shift menu")!);
  const ones = await until(() => document.querySelector<HTMLInputElement>('input[aria-label="GH₵1 count"]'));
  ones.focus();
  // The test's count replaces the 0 the field shows.
  ones.select();
  stallAfter(2, 400);
  await outcome("count", `: submit at ${onScreen(buttonNamed("Submit count", dialog("Shift menu")!))}`, async () => {
    const alert = await until(() => /The drawer is (short|over) by (\S+)\./.exec(dialog("Shift menu")?.textContent ?? ""), 60000);
    const variance = Math.round(Number(alert[2]!.replace(/[^0-9.]/g, "")) * 100) * (alert[1] === "short" ? -1 : 1);
    return `shown ${ones.value} kept ${(expected + variance) / 100}`;
  });
}

/** Resolves with the first of `keys` pressed from now on. */
const nextOf = (keys: string[]) =>
  new Promise<string>((r) =>
    window.addEventListener("keydown", function onKey(e) {
      if (!keys.includes(e.key)) return;
      window.removeEventListener("keydown", onKey, true);
      r(e.key);
    }, true),
  );

async function walk() {
  // Rounds of the back office and the lane until the test presses End (Pause for one more): many, for a long session.
  for (let round = 1; ; round++) {
    await backOffice(round);
    await lane(round);
    const more = nextOf(["Pause", "End"]);
    say(`ready more after ${round}`);
    if ((await more) === "End") break;
  }
  await close();
  say("walk done");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
