// Runs inside the lane's window for the test of what the screens say now. The walk works each
// screen as the cashier and the administrator would, and at each one to look at logs "test: shot
// <name>: <what it says>" and waits for Pause, which the test sends once its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { click, fill, keydown, openTill, pad, painted, pausePressed, sellRice, setValue, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const textOf = (selector: string, root: ParentNode = document) => [...root.querySelectorAll(selector)].map((e) => e.textContent).join(" | ") || "none";
const labelled = (name: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${name}"]`)!;

/** A reader's burst: its keys and Enter in one task, wherever the focus is. */
const burst = (code: string) => [...code, "Enter"].forEach((key) => keydown(key));

async function shot(name: string, what: string) {
  await painted();
  const pressed = pausePressed();
  say(`shot ${name}: ${what}`);
  await pressed;
}

/** The shift menu over the lane, opened by its key. */
async function menu(): Promise<Element> {
  keydown("F10");
  return until(() => dialog("Shift menu"), LONG);
}

async function backOffice() {
  await click("Back office", await menu());
  await until(() => dialog("Back office sign-in"), LONG);
  await fill("Employee code:PIN, or tap badge", "999:7294");
  await click("Sign in");
  await until(() => dialog("Back office"), LONG);
}

async function walk() {
  await openTill("101", "7639");

  // The void's approval: a code:PIN refused, then a cashier's badge, told in its place.
  await sellRice();
  keydown("F3");
  const approval = await until(() => dialog("Supervisor approval"), LONG);
  await fill("Supervisor code:PIN or badge", "555:0000");
  await click("Approve", approval);
  await until(() => approval.querySelector('[role="alert"]')?.textContent?.includes("not recognised"), LONG);
  burst("0492B6DA");
  await until(() => approval.querySelector('[role="alert"]')?.textContent?.startsWith("A cashier's badge"), LONG);
  await shot("approval", textOf('[role="alert"]', approval));
  await click("Cancel", approval);

  // The sale paid: "Sale complete" holds back none of the shift menu.
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment"), LONG));
  await until(() => dialog("Sale complete"), LONG);
  const shift = await menu();
  await shot("menu", ["Log out", "Close shift", "Refund", "Back office"].map((t) => [...shift.querySelectorAll("button")].find((b) => b.textContent?.startsWith(t))).map((b) => `${b?.textContent} ${b?.disabled ? "disabled" : "enabled"}`).join(" | "));

  // The refund of it: a code:PIN refused, then a supervisor's badge, the one answer beside the field.
  await click("Refund", shift);
  const refund = await until(() => document.querySelector('[role="region"][aria-label="Refund"]'), LONG);
  (await until(() => refund.querySelector<HTMLElement>("tbody tr"), LONG)).click();
  (await until(() => refund.querySelector<HTMLInputElement>('tbody input[type="checkbox"]:not(:disabled)'), LONG)).click();
  await click("Wrong item", refund);
  await fill("Supervisor code:PIN or badge", "555:0000");
  await click("Refund GH₵", refund);
  const foot = await until(() => refund.querySelector(".refund-commit"), LONG);
  await until(() => foot.querySelector('[role="alert"]'), LONG);
  burst("04E83F51");
  await until(() => foot.querySelector(".badge-holder") && !foot.querySelector('[role="alert"]'), LONG);
  await shot("refund", `${textOf(".badge-holder", foot)} | ${textOf(".notice-amber", foot)} | alerts ${foot.querySelectorAll('[role="alert"]').length}`);
  await click("Close", refund);
  await until(() => document.body.textContent?.includes("Ready for the next customer"), LONG);

  // The product card: saved, then edited again.
  await backOffice();
  setValue(labelled("Search products"), "Jasmine");
  (await until(() => document.querySelector<HTMLElement>('table[aria-label="Products"] tbody tr'), LONG)).click();
  const editor = await until(() => document.querySelector('[aria-label="Product editor"]'), LONG);
  await fill("Selling price", "96.00");
  await click("Save", editor);
  await until(() => editor.querySelector('[role="status"]')?.textContent?.startsWith("Saved."), LONG);
  // Save stays where it is as the message goes, so a click aimed at it as a key is typed lands on it.
  const save = [...editor.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
  const savedAt = save.getBoundingClientRect().top;
  await shot("product-saved", textOf('[role="status"]', editor));
  await fill("Name", "Jasmine Rice 5kg bag");
  await until(() => !editor.querySelector('[role="status"]'), LONG);
  await shot("product", `${editor.querySelector("h3")?.textContent} | status ${textOf('[role="status"]', editor)} | Save moved ${save.getBoundingClientRect().top - savedAt} px`);

  // Every other editor: saved, then one letter typed.
  const office = dialog("Back office")!;
  const said: string[] = [];
  for (const [section, row, label, value] of [
    ["Staff", "Orvi", "First name", "Orvi Mensa"],
    ["Categories", "Snacks", "Name", "Snacks and Nut"],
    ["Store details", "", "Store name", "Asante Fresh Market Lt"],
  ] as const) {
    await click(section, office.querySelector("nav")!);
    if (row) (await until(() => [...office.querySelectorAll<HTMLElement>("tbody tr")].find((r) => r.textContent?.includes(row)), LONG)).click();
    await fill(label, value);
    await click("Save", office);
    await until(() => office.querySelector('[role="status"]')?.textContent?.startsWith("Saved."), LONG);
    await fill(label, `${value}s`);
    await painted();
    said.push(`${section}: ${textOf('[role="status"]', office)}`);
  }
  await shot("editors", said.join(" | "));
  await click("Sign out & close");

  // The administrator renames themselves, is named anew in the back office and on the selling
  // header, closes the shift and is greeted by the new name.
  await click("Log out", await menu());
  await until(() => dialog("Sign in"), LONG);
  await pad("999", "Next");
  await pad("7294", "Sign in");
  await until(() => document.body.textContent?.includes("Ready for the next customer"), LONG);
  await backOffice();
  await click("Staff", document.querySelector('nav[aria-label="Back office sections"]')!);
  (await until(() => [...document.querySelectorAll<HTMLElement>('table[aria-label="Staff"] tbody tr')].find((r) => r.textContent?.includes("Bemi")), LONG)).click();
  const staff = await until(() => document.querySelector('[aria-label="Employee editor"]'), LONG);
  await fill("First name", "Bemi Asante");
  await click("Save", staff);
  await until(() => staff.querySelector('[role="status"]')?.textContent === "Saved.", LONG);
  const signedInAs = [...document.querySelectorAll('[role="dialog"][aria-label="Back office"] .muted')].find((e) => e.textContent?.startsWith("Signed in: "));
  await shot("renamed-back-office", signedInAs?.textContent ?? "none");
  await click("Sign out & close");
  await until(() => dialog("Back office") === null, LONG);
  await shot("renamed-header", textOf(".lane-id small"));
  await click("Close shift", await menu());
  // The float and the one sale: GH₵320.00 + GH₵95.00.
  for (const [label, n] of [["GH₵200", "2"], ["GH₵10", "1"], ["GH₵5", "1"]]) setValue(await until(() => labelled(`${label} count`), LONG), n!);
  await click("Submit count");
  await click("Done", await until(() => dialog("Shift menu"), LONG));
  const open = await until(() => dialog("Open shift"), LONG);
  await shot("open-shift", open.querySelector("p")?.textContent ?? "none");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
