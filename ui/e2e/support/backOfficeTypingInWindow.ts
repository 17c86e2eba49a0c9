// Runs inside the lane's window while the test types with the X server's keys in the back office.
// For each round the page readies its fields, logs "test: ready <round>" with where the test is to
// click, waits for Pause (sent after the round's keys) and logs what the fields then hold, with
// how far behind its keys the page was: each keydown's time stamp against when the page took it.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, onScreen, painted, pausePressed, setValue, stallAfter, until } from "./pageActions";

const say = (what: string) => logLine("INFO", `test: ${what}`);
const editor = (name: string) => document.querySelector(`[aria-label="${name}"]`);
type Field = HTMLInputElement | HTMLTextAreaElement;
const fieldOf = (label: string, root: ParentNode = document) =>
  [...root.querySelectorAll("label")].find((l) => l.firstChild?.textContent?.trim() === label)?.querySelector<Field>("input, textarea") ?? null;
const notice = () => document.querySelector(".notice-amber")?.textContent ?? "none";

// Each character key's lag: from its time stamp (when the X server took it) to when the page took it.
let lags: number[] = [];
let stamps: number[] = [];
const lagSince = () =>
  lags.length === 0 ? "no keys" : `lag max ${Math.round(Math.max(...lags))} ms, mean ${Math.round(lags.reduce((a, b) => a + b, 0) / lags.length)} ms`;

// Whether a click reached the page out of its place among the keys around it, by their time stamps:
// the host hands the page its input in the order it was made, however far behind the page falls.
let clicks: number[] = [];
let overtaken = new Set<string>();
const order = () => [...overtaken].map((o) => `, ${o}`).join("");
window.addEventListener(
  "keydown",
  (e) => {
    if (e.key.length !== 1) return;
    lags.push(performance.now() - e.timeStamp);
    stamps.push(e.timeStamp);
    const overtook = clicks.filter((at) => e.timeStamp < at).length;
    if (overtook > 0) overtaken.add("a key before the click came after it");
    if (overtook > 1) overtaken.add("a key before two clicks came after both");
  },
  true,
);
window.addEventListener(
  "pointerdown",
  (e) => {
    clicks.push(e.timeStamp);
    if (stamps.some((t) => t > e.timeStamp)) overtaken.add("a key after the click came first");
  },
  true,
);

/** Logs "ready <round>" once the page has painted, then, after the test's Pause, what it holds. */
async function round(name: string, place: string, holds: () => string | Promise<string>) {
  await painted();
  lags = [];
  stamps = [];
  clicks = [];
  overtaken = new Set();
  const done = pausePressed();
  say(`ready ${name}${place}`);
  await done;
  await painted();
  say(`${name}: ${await holds()} | ${lagSince()}`);
}

/** Holds the screen as it is for the test's screenshot, taken before its Pause. */
const shown = (name: string) => round(`${name} shown`, "", () => "");

/** Typed into `first` and then, after a click on `then` or Tab, into `then`: what each holds. */
async function pairs(pair: string, first: Field, then: Field) {
  for (const delay of [40, 60, 80]) {
    for (const move of ["click", "Tab"]) {
      setValue(first, "");
      setValue(then, "");
      first.focus();
      await round(`${pair} at ${delay} then ${move}`, `: next at ${onScreen(then)}`, () => `"${first.value}" "${then.value}"${order()}`);
    }
  }
}

/** How many rounds of typing into several fields, each followed at once by a click on the next, at each pace. */
const CLICKED_ROUNDS = 10;

/**
 * Typed into each field in turn, each followed at once by a click on the next and the last by a
 * click on `after`, which stays empty: what each holds, `after` too.
 */
async function clickedOnward(name: string, fields: Field[], after: Field) {
  const all = [...fields, after];
  const typed = async (named: string) => {
    for (const field of all) setValue(field, "");
    fields[0]!.focus();
    await round(named, `: next at ${all.slice(1).map(onScreen).join(" ")}`, () => `${all.map((f) => `"${f.value}"`).join(" ")}${order()}`);
  };
  for (let i = 1; i <= CLICKED_ROUNDS; i++) for (const delay of [40, 60]) await typed(`${name} at ${delay} #${i} of ${CLICKED_ROUNDS}`);
  // The page falls behind after the first field's third key until every key and click after it
  // has been made.
  stallAfter(3, 2500);
  await typed(`${name} stalled`);
}

/**
 * The field, holding `start`, filled past its limit by the test's keys, then by a paste of `pasted`
 * through the clipboard: how long it is, and how it begins.
 */
async function limit(name: string, field: Field, start: string, pasted: string) {
  const holds = () => `${field.value.length} ${field.value.slice(0, 48)}`;
  setValue(field, start);
  field.focus();
  await round(`${name} typed`, "", holds);
  const source = document.createElement("textarea");
  source.value = pasted;
  document.body.append(source);
  source.focus();
  source.select();
  await round(`${name} copy`, "", () => "copied");
  source.remove();
  field.focus();
  field.select();
  await round(`${name} paste`, "", holds);
}

async function walk() {
  await adminInBackOffice();
  const nav = await until(() => document.querySelector('nav[aria-label="Back office sections"]'));
  // The keys go to the window under the pointer: the test moves it there.
  await round("start", "", () => "");

  await click("Staff", nav);
  await click("New employee");
  const staff = await until(() => editor("Employee editor")?.querySelector("input") && editor("Employee editor"));
  const [pin, repeat] = [fieldOf("PIN", staff)!, fieldOf("Repeat PIN", staff)!];
  await pairs("PIN", pin, repeat);
  // The page falls behind after the PIN's fourth key, while the rest of the PIN and the click are made.
  setValue(pin, "");
  setValue(repeat, "");
  pin.focus();
  stallAfter(4);
  await round("PIN stalled then click", `: next at ${onScreen(repeat)}`, () => `"${pin.value}" "${repeat.value}", focus on ${document.activeElement === repeat ? "Repeat PIN" : "another"}${order()}`);
  await shown("staff");
  await pairs("number", fieldOf("Employee number", staff)!, fieldOf("First name", staff)!);

  // Ctrl+Z after typing, in a field of the back office and in a plain one of the page's own: each
  // as the engine undoes typing in any text box.
  const plain = document.createElement("input");
  document.body.append(plain);
  for (const [name, field] of [["plain", plain], ["first name", fieldOf("First name", staff)!]] as const) {
    setValue(field, "");
    field.focus();
    await round(`${name} undo`, "", () => `"${field.value}"`);
  }
  plain.remove();

  await click("Products & prices", nav);
  setValue(await until(() => document.querySelector<HTMLInputElement>('input[aria-label="Search products"]')), "Jasmine");
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Jasmine")));
  (row as HTMLElement).click();
  const product = await until(() => editor("Product editor"));
  const price = await until(() => fieldOf("Selling price (GH₵, tax incl.)", product));
  await until(() => price.value !== "");
  await pairs("price", price, fieldOf("Cost price (GH₵)", product)!);
  await clickedOnward("name price cost", [fieldOf("Name", product)!, price, fieldOf("Cost price (GH₵)", product)!], fieldOf("Receipt name (24)", product)!);
  await limit("receipt name", fieldOf("Receipt name (24)", product)!, "", "Rice Jasmine Premium 5kg Bag");

  await click("Store details", nav);
  const store = await until(() => fieldOf("Store name"));
  await limit("store name", store, "", "Adom Fresh Market and Bakery, Kasoa Road Branch");
  // A reader's burst into the name at its limit: the name stays, and the notice says what was read.
  await round("store name burst", "", async () => {
    await until(() => notice() !== "none");
    return `${store.value.length} | ${notice()}`;
  });
  await shown("store");

  await click("Help", nav);
  const review = await until(() => [...document.querySelectorAll<HTMLButtonElement>('[role="radio"]')].find((b) => b.textContent?.startsWith("Rate Varnetica POS")));
  review.click();
  const text = await until(() => fieldOf("What do you like, and what could be better? (optional)"));
  await limit("review", text, "r".repeat(3998), "r".repeat(4005));
  await shown("review");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
