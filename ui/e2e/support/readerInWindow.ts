// Runs inside the lane's window for the reader test, whose keys come from the X server: a reader's
// bursts and a person's typing. The walk readies each screen, logs "test: ready <step>" for the
// test to send its keys, and logs what the screen then showed.
import { hostIpc } from "../../src/host/hostBridge";
import { logLine } from "../../src/host/logLine";
import { click, painted, pausePressed, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const notice = () => document.querySelector(".notice-amber")?.textContent ?? "";
const toast = () => document.querySelector(".toast")?.textContent ?? "";
const counts = () => [...document.querySelectorAll<HTMLInputElement>(".denominations input")].map((f) => f.value).join(" ");
const fieldOf = (label: string) =>
  [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input") ?? null;
const buttonText = (start: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith(start))?.textContent ?? "none";
const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName ?? "nothing";
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const READ_ON_PAYMENT = "A scan was read: finish the payment first.";
/** Marks the toasts shown so far; `newToast` reads only one raised after. */
const markToasts = () => document.querySelectorAll(".toast").forEach((t) => t.setAttribute("data-earlier", ""));
const newToast = () => document.querySelector(".toast:not([data-earlier])")?.textContent ?? "";
const query = async (sql: string) => (await hostIpc()!.invoke("db_query", { sql, params: [] })) as Array<Record<string, unknown>>;

/** Logs "ready <step>" once the screen has painted, then waits for what the test's keys make it say. */
async function step(name: string, said: () => boolean) {
  await painted();
  say(`ready ${name}`);
  await until(said, LONG);
}

/**
 * The page falls behind the next burst after its `after`-th key, past the reader's idle time: the
 * web view hands over no key meanwhile, so the first keys go back as typing before the rest come.
 */
function stallAfter(after: number) {
  let keys = 0;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key.length !== 1 || ++keys < after) return;
    window.removeEventListener("keydown", onKeyDown, { capture: true });
    const until = performance.now() + 300;
    while (performance.now() < until);
  };
  window.addEventListener("keydown", onKeyDown, { capture: true });
}

/** Every text the element shows from now on, in order. */
function textsOf(el: Element): string[] {
  const seen: string[] = [];
  new MutationObserver(() => void (seen.at(-1) !== el.textContent && seen.push(el.textContent ?? ""))).observe(el, { childList: true, subtree: true, characterData: true });
  return seen;
}

/** Focuses the field with its text selected, as Tab leaves it. */
function focusSelected(field: HTMLInputElement) {
  field.focus();
  field.select();
}

async function walk() {
  await until(() => dialog("Sign in"), LONG);
  (document.activeElement as HTMLElement | null)?.blur();
  await step("sign-in", () => dialog("Open shift")?.contains(document.activeElement) === true);

  const badgeRead = "A badge was read. To change cashier, log out first.";
  const scanRead = "A scan was read: open the shift first.";
  await step("open-shift badge", () => notice() === badgeRead);
  await step("open-shift scan", () => notice() === scanRead);
  const tills = (await query("SELECT COUNT(*) AS n FROM till_session"))[0]!.n;
  say(`open shift: ${notice()} | counts ${counts()} | ${buttonText("Open shift with")} | focus ${focused()} | tills ${tills}`);
  focusSelected(document.activeElement as HTMLInputElement);
  await step("open-shift typing", () => document.body.textContent?.includes("Ready for the next customer") === true);
  say(`till opened with ${(await query("SELECT opening_float FROM till_session WHERE status = 'open'"))[0]!.opening_float}`);

  // A sale of one item (a burst made here, in one task), paid with cash typed on the cash step.
  for (const key of [..."6031000000107", "Enter"]) keydown(key);
  await until(() => document.querySelector(".ledger-row"));
  keydown("F9");
  await click("Other cash", await until(() => dialog("Take payment")));
  await until(() => dialog("Cash received"));
  await step("cash step", () => toast() === READ_ON_PAYMENT);
  say(`cash step: ${toast()} | due ${document.querySelector(".due")?.textContent} | items ${document.querySelectorAll(".ledger-row").length} | ${dialog("Cash received") ? "still open" : "closed"}`);
  // Eight digits handed to the cash amount as typing, five left with the Enter.
  markToasts();
  stallAfter(8);
  const amounts = textsOf(document.querySelector(".due")!);
  await step("cash step stalled", () => newToast() === READ_ON_PAYMENT);
  say(`cash step stalled: amounts ${amounts.join(" > ")} | due ${document.querySelector(".due")?.textContent} | ${dialog("Cash received") ? "still open" : "closed"}`);
  keydown("Escape");
  await until(() => !dialog("Cash received"));
  keydown("F9");
  await click("Card terminal", await until(() => dialog("Take payment")));
  const reference = await until(() => document.querySelector<HTMLInputElement>('input[placeholder="e.g. 004512"]'));
  markToasts();
  await step("outside payment", () => newToast() === READ_ON_PAYMENT);
  const shot = pausePressed();
  say(`outside payment: ${newToast()} | reference "${reference.value}" | focus ${document.activeElement === reference ? "reference" : focused()} | ${dialog("Payment outside the till") ? "still open" : "closed"}`);
  await shot;
  await click("Back", dialog("Payment outside the till")!);
  await click("Exact", await until(() => dialog("Take payment")));
  await click("Next customer", await until(() => dialog("Sale complete"), LONG));

  await click("Shift · F10");
  await click("Paid in", await until(() => dialog("Shift menu")));
  const amount = await until(() => fieldOf("Amount"));
  amount.focus();
  await step("movement scan", () => notice() !== "");
  say(`movement: ${notice()} | amount "${amount.value}"`);
  await step("movement typing", () => fieldOf("Amount")?.value === "50");
  await click("Back", dialog("Shift menu")!);
  await click("Cash drop", dialog("Shift menu")!);
  await until(() => dialog("Shift menu")?.querySelector("h2")?.textContent === "Cash drop");
  const form = ["Amount", "Reason", "Supervisor approval"].map((label) => `"${fieldOf(label)?.value}"`).join(" ");
  say(`cash drop form: ${form}`);
  await click("Back", dialog("Shift menu")!);

  await click("Close shift", dialog("Shift menu")!);
  const twoHundreds = await until(() => document.querySelector<HTMLInputElement>('input[aria-label="GH₵200 count"]'));
  focusSelected(twoHundreds);
  await step("close badge", () => notice().startsWith("A badge was read"));
  await step("close scan", () => notice().startsWith("A scan was read"));
  say(`close count: ${notice()} | counts ${counts()} | ${buttonText("Submit count")} | focus ${focused()}`);
  focusSelected(twoHundreds);
  await step("close typing", () => document.body.textContent?.includes("Count differs from expected") === true);
  (document.activeElement as HTMLElement | null)?.blur();
  // The cashier's own badge, stalled on its way, is told by name, and fills nothing.
  await step("sign-off own badge", () => notice().startsWith("Your own badge"));
  say(`sign-off own: ${notice()} | field "${fieldOf("Supervisor code:PIN or badge")?.value}" | ${dialog("Shift menu")?.querySelector("h2")?.textContent}`);
  // Another cashier's badge, the next cashier tapping in, signs nothing off: it fills the approval.
  await step("sign-off badge", () => notice().startsWith("A badge was read into"));
  const open = (await query("SELECT COUNT(*) AS n FROM till_session WHERE status = 'open'"))[0]!.n;
  const holder = document.querySelector(".badge-holder")?.textContent;
  const signOffShot = pausePressed();
  say(`sign-off: ${notice()} | ${holder} | field "${fieldOf("Supervisor code:PIN or badge")?.value}" | open tills ${open}`);
  await signOffShot;
  await click("Approve and close", dialog("Shift menu")!);
  await until(() => document.body.textContent?.includes("Z report No."));
  const closed = (await query("SELECT counted_cash, variance_approved_by FROM till_session WHERE status = 'closed'"))[0]!;
  say(`z report shown, counted ${closed.counted_cash}, approved by ${closed.variance_approved_by}`);
}

walk().catch((e: unknown) => {
  const headings = [...document.querySelectorAll("h2")].map((h) => h.textContent).join(", ");
  logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; showing ${headings} | ${notice()} | counts ${counts()} | toast ${toast()}`);
});
