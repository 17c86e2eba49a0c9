// Runs inside the lane's window: an admin opens the till, walks through every back-office section
// and downloads the import template, as a person would with the mouse, and logs where the card
// says it went; the editors' fields must stay inside their cards in WebKitGTK as they do in Chromium.
import { logLine } from "../../src/host/logLine";
import { cardsThatOverflow } from "./cardFit";
import { adminInBackOffice, click, painted, textOf, until } from "./pageActions";

/**
 * The section's own content, read in: its button is the current one, it has left "Loading…", it
 * has a card, and every list of choices it shows has been filled from the database.
 */
function sectionShown(nav: Element, section: string) {
  const current = nav.querySelector('button[aria-current="page"]');
  const main = document.querySelector("main.bo-main");
  if (!current || textOf(current) !== section || !main || main.textContent?.includes("Loading…")) return false;
  return main.querySelector(".ws-card") !== null && [...main.querySelectorAll("select")].every((s) => s.options.length > 0);
}

/** Presses `press` and waits for the editor card to show a filled form for the new record. */
async function openEditor(press: string, editor: string) {
  await click(press);
  await until(() => {
    const card = document.querySelector(`[aria-label="${editor}"]`);
    const filled = card && [...card.querySelectorAll("select")].every((s) => s.options.length > 0);
    return filled && card.querySelector("h3")?.textContent === press;
  });
}

async function walk() {
  await adminInBackOffice();
  const nav = await until(() => document.querySelector('nav[aria-label="Back office sections"]'));
  const visited: string[] = [];
  const overflowing: string[] = [];
  for (const section of [...nav.querySelectorAll("button")].map(textOf)) {
    await click(section, nav);
    await until(() => sectionShown(nav, section));
    if (section === "Products & prices") await openEditor("New product", "Product editor");
    if (section === "Staff") await openEditor("New employee", "Employee editor");
    await painted();
    overflowing.push(...cardsThatOverflow());
    visited.push(section);
  }
  logLine("INFO", `test: cards that overflow: ${overflowing.join("; ") || "none"}`);
  await click("Products & prices", nav);
  await click("Import from Excel");
  (await until(() => [...document.querySelectorAll("a")].find((a) => a.textContent === "Download template"))).click();
  const saved = await until(() => document.querySelector('[aria-label="Import from Excel"] [role="status"]'));
  await painted();
  logLine("INFO", `test: download: ${textOf(saved)}`);
  logLine("INFO", `test: back office sections: ${visited.join(", ")}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
