// Runs inside the lane's page, in Chromium or in the window, while the keys-between-clicks
// benchmark types: a product's name, selling price and cost, each followed at once by a click on
// the next field, the cost by one on the receipt name. Each round empties the four fields, focuses
// the name, logs "bench: ready <n>: next at <x y> <x y> <x y>" and, after the benchmark's Pause,
// what each field holds: "bench: <n>: "<name>" "<price>" "<cost>" "<receipt name>"".
import { logLine } from "../src/host/logLine";
import { adminInBackOffice, click, onScreen, painted, pausePressed, setValue, until } from "../e2e/support/pageActions";

type Field = HTMLInputElement;
const fieldOf = (label: string, root: ParentNode) =>
  [...root.querySelectorAll("label")].find((l) => l.firstChild?.textContent?.trim() === label)?.querySelector<Field>("input") ?? null;

async function walk() {
  await adminInBackOffice();
  await click("Products & prices", await until(() => document.querySelector('nav[aria-label="Back office sections"]')));
  setValue(await until(() => document.querySelector<HTMLInputElement>('input[aria-label="Search products"]')), "Jasmine");
  const row = await until(() => [...document.querySelectorAll<HTMLElement>("tr.clickable")].find((r) => r.textContent?.includes("Jasmine")));
  row.click();
  const product = await until(() => document.querySelector('[aria-label="Product editor"]'));
  const price = await until(() => fieldOf("Selling price (GH₵, tax incl.)", product));
  await until(() => price.value !== "");
  const fields = [fieldOf("Name", product)!, price, fieldOf("Cost price (GH₵)", product)!, fieldOf("Receipt name (24)", product)!];
  for (let n = 1; ; n++) {
    for (const field of fields) setValue(field, "");
    fields[0]!.focus();
    await painted();
    const done = pausePressed();
    logLine("INFO", `bench: ready ${n}: next at ${fields.slice(1).map(onScreen).join(" ")}`);
    await done;
    await painted();
    logLine("INFO", `bench: ${n}: ${fields.map((f) => `"${f.value}"`).join(" ")}`);
  }
}

walk().catch((e: unknown) => logLine("ERROR", `bench: ${e instanceof Error ? e.message : String(e)}`));
