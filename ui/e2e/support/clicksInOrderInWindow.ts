// Runs inside the lane's window while the test presses with the X server's keys and pointer. Each
// step logs "test: ready <step>: <where to click>" and then what the page holds, kept or did as
// "test: <step>: …":
// - Bananas renamed, Save and at once a click on Bar Soap's row, the page held busy in the typing;
// - a click on the cost price with keys in the same millisecond, the focus in the name or on Save;
// - a click while Shift is held down;
// - on the lane, a click on the pad's 7 in the middle of a reader's burst;
// - "Record payment" clicked while still off, the amount that turns it on typed just before, the page busy.
import { IpcDatabaseClient } from "../../src/core/db/ipcDatabaseClient";
import type { HalBridge } from "../../src/host/halBridge";
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, fill, keydown, onScreen, painted, pausePressed, setValue, sleep, stallAfter, until } from "./pageActions";

const db = new IpcDatabaseClient((window as unknown as { __POS_IPC__: Pick<HalBridge, "invoke"> }).__POS_IPC__);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const editor = () => document.querySelector('[aria-label="Product editor"]')!;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const field = (label: string, root: ParentNode = document) =>
  [...root.querySelectorAll("label")].find((l) => l.firstChild?.textContent?.trim() === label)!.querySelector("input")!;
const buttonNamed = (name: string, root: ParentNode) => [...root.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(name))!;
const rowOf = (name: string) => [...document.querySelectorAll<HTMLElement>("tr.clickable")].find((r) => r.querySelectorAll("td")[1]?.textContent?.trim() === name);
const opened = () => editor().querySelector("h3")?.textContent ?? "";
const statusOf = (root: ParentNode) =>
  [...root.querySelectorAll('[role="status"], [role="alert"]')]
    .map((el) => el.textContent?.trim() ?? "")
    .filter(Boolean)
    .join(" | ");

/** Logs "ready <step>" once the page has painted, then what `outcome` says once it comes. */
async function step(name: string, place: string, outcome: () => Promise<string>) {
  await painted();
  say(`ready ${name}${place}`);
  say(`${name}: ${await outcome()}`);
}

/** The page is busy `ms` from the next Pause, as a lane is while it draws: the keys and clicks after it wait. */
function stallAtPause(ms: number) {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Pause") return;
    window.removeEventListener("keydown", onKey, true);
    const until = performance.now() + ms;
    while (performance.now() < until);
  };
  window.addEventListener("keydown", onKey, true);
}

const nameOf = async (id: string) => (await db.all<{ name: string }>("SELECT name FROM product WHERE id = ?", [id]))[0]!.name;

async function open(name: string) {
  const row = await until(() => rowOf(name));
  row.click();
  await until(() => opened() === name);
}

async function renames() {
  await fill("Search products", "Ba");
  for (let i = 1; i <= 3; i++) {
    const renamed = `Bananas Ripe ${i}`;
    await open(i === 1 ? "Bananas" : `Bananas Ripe ${i - 1}`);
    const name = field("Name", editor());
    name.focus();
    name.select();
    // Busy at the third key, as a lane is while it draws: the keys after it and both clicks wait.
    stallAfter(3, 400);
    const soap = await until(() => rowOf("Bar Soap 200g"));
    await step(`rename ${i}`, `: save at ${onScreen(buttonNamed("Save", editor()))} row at ${onScreen(soap)} typing ${renamed}`, async () => {
      await until(() => opened() === "Bar Soap 200g", 60000);
      // The rename's write, once it lands; a lost one leaves the old name, said once a minute has
      // passed, which a write on a machine however busy takes less than.
      for (let tries = 0; tries < 600 && (await nameOf("banana")) !== renamed; tries++) await sleep(100);
      return `bananas "${await nameOf("banana")}" soap "${await nameOf("soap")}" open "${opened()}"`;
    });
  }
}

async function sameMillisecond() {
  const [name, cost] = [field("Name", editor()), field("Cost price (GH₵)", editor())];
  for (const [i, focus] of ["name", "name", "Save"].entries()) {
    setValue(cost, "");
    if (focus === "name") name.focus();
    else buttonNamed("Save", editor()).focus();
    await painted();
    const done = pausePressed();
    say(`ready same ms ${i + 1}: cost at ${onScreen(cost)}`);
    await done;
    await painted();
    say(`same ms ${i + 1}: name "${name.value}" cost "${cost.value}"`);
  }
}

/**
 * A card paid on the standalone terminal, recorded for GH₵0.05 with "Record payment" clicked at
 * once: the button is off until the amount's last digit is in, the page busy at its first.
 */
async function recordWhileOff() {
  keydown("F9");
  await click("Card terminal", await until(() => dialog("Take payment")));
  const external = await until(() => dialog("Payment outside the till"));
  setValue(field("Approval / transaction reference", external), "004512");
  const amount = field("Amount (GH₵)", external);
  setValue(amount, "");
  amount.focus();
  const record = buttonNamed("Record payment", external);
  await until(() => record.disabled);
  stallAfter(1, 400);
  await step("record", `: record at ${onScreen(record)}`, async () => {
    const due = await until(() => dialog("Take payment")?.querySelector(".due")?.textContent, 60000);
    return `due ${due}`;
  });
}

// When Shift last came up, seen ahead of the lane's own handlers (this script runs before the lane
// starts): the lane keeps a key's release from the button a click has focused since its press.
let shiftUpAt = Infinity;
window.addEventListener("keyup", (e) => e.key === "Shift" && (shiftUpAt = performance.now()), true);

async function whileShiftIsDown() {
  const toggle = buttonNamed("Write off (waste)", editor());
  toggle.scrollIntoView({ block: "center" });
  let pressedAt = Infinity;
  shiftUpAt = Infinity;
  // After the lane's own: the click as it acts, whenever that is.
  window.addEventListener("click", (e) => (e.target as Element).closest("button")?.textContent?.trim().startsWith("Write off") === true && (pressedAt = performance.now()), true);
  await step("shift", `: toggle at ${onScreen(toggle)}`, async () => {
    await until(() => shiftUpAt < Infinity && pressedAt < Infinity, 60000);
    return `pressed ${pressedAt < shiftUpAt ? "before" : "after"} Shift came up`;
  });
}

async function burstsWithAClick() {
  await click("Sign out & close");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  const seven = [...document.querySelectorAll<HTMLButtonElement>('[aria-label="Number pad"] button')].find((b) => b.textContent === "7")!;
  for (let i = 1; i <= 3; i++) {
    const lines = document.querySelectorAll(".ledger-row").length;
    await step(`burst ${i}`, `: seven at ${onScreen(seven)}`, async () => {
      await until(() => document.querySelectorAll(".ledger-row").length > lines || document.querySelector(".toast-error"), 60000);
      // Whatever else the burst would leave has come by the reader's idle time.
      await sleep(300);
      await painted();
      const entry = document.querySelector(".entry-text")?.textContent ?? "";
      return `lines +${document.querySelectorAll(".ledger-row").length - lines} entry "${entry}" error "${document.querySelector(".toast-error")?.textContent ?? ""}"`;
    });
    (await until(() => buttonStarting("Clear"))).click();
  }
}

const buttonStarting = (name: string) => document.querySelector<HTMLButtonElement>(`[aria-label="Number pad"] button[aria-label="${name}"]`);

async function walk() {
  await adminInBackOffice();
  await renames();
  await sameMillisecond();
  await whileShiftIsDown();
  await burstsWithAClick();
  await recordWhileOff();
  say("walk done");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
