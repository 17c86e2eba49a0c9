// A store's live lane, made by its first start from the store's own lane.config.json, in Chromium:
// the demo staff hold the store's PINs and no badge, and none of the eight demo credentials that
// the README prints (four PINs, four badges, however a reader writes them) signs in or approves.
// Its till settings take it to training, where it is still the store's lane and takes no demo
// badge either, even one enrolled, and back to live, which is asked in the lane's own dialog.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { DEMO_BADGE_TEXT } from "../src/core/staff/badgeApproval";
import { DEMO_STAFF } from "../src/core/seed/demoData";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { badgeUidHash, fromHex, hmacSha256Hasher } from "../src/core/staff/hashing";
import { BURST_STALL_MS } from "../src/lane/wedgeDetector";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { readerScan } from "./support/readerKeys";
import { textNow } from "./support/textNow";

const STORE = {
  mode: "live",
  features: { evat: false, card: false, momo: false },
  storeName: "Kofi Mart",
  seedPins: { "101": "50913", "102": "61824", "900": "72935", "999": "83046" },
  hardware: { printer: { type: "none" }, scale: { type: "none" } },
};

let home: string;
let dataDir: string;
let host: RunningHost;
let browser: Browser;
let page: Page;
let lane: ReturnType<typeof lanePage>;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "pos-live-lane-"));
  dataDir = join(home, ".local/share/com.varnetica.pos");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(STORE, null, 2));
  host = await startHost({ home });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  lane = lanePage(page);
  await page.goto(`${host.base}/?token=${host.token}`, { waitUntil: "commit", timeout: paced(120000) });
  await lane.dialog("Sign in").waitFor({ timeout: 120000 });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(home, { recursive: true, force: true });
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const query = <T>(sql: string) => host.call<T[]>("/api/db/query", { sql, params: [] });
const alert = () => textNow(page.getByRole("alert"));
/** A badge no lane knows: read between two demo badges, it shows that each of them was told on its own. */
const UNKNOWN = "0BADBADB";
const DEMO_BADGES = DEMO_STAFF.map((s) => s.badgeUid!);
const badgeOf = (code: string) => DEMO_STAFF.find((s) => s.code === code)!.badgeUid!;
/** The demo badges of 101, 900 and 999 as readers that put separators between a badge's bytes send them. */
const WRITTEN_APART = ["04:C7:E1:F9", "04-e8-3f-51", "04 5B 9C 27"];
/** The lane's badge key, as its first start wrote it. */
const laneBadgeKey = () => fromHex((JSON.parse(readFileSync(join(dataDir, "lane.config.json"), "utf8")) as { badgeKey: string }).badgeKey);
/** A badge's hash as a version that kept a reader's separators stored it: trimmed and upper-cased only. */
const asAnEarlierVersionHashed = (text: string) => hmacSha256Hasher(laneBadgeKey())(text.trim().toUpperCase());
const notice = () => textNow(page.locator(".notice-amber"));

/** Each badge, read after the unknown one, refused with the demo badge's text where `said` shows it. */
async function eachRefused(badges: readonly string[], said: () => Promise<string | null>, unknown: string | RegExp) {
  for (const badge of badges) {
    await lane.burst(UNKNOWN);
    await expect.poll(said, { timeout: 15000 }).toMatch(unknown);
    await lane.burst(badge);
    await expect.poll(said, { timeout: 15000 }).toBe(DEMO_BADGE_TEXT);
  }
}
/** At sign-in, where an unknown badge is not recognised. */
const refusedAtSignIn = (badges: readonly string[]) => eachRefused(badges, alert, /^Employee number or badge not recognised\.$/);
/** At No sale's approval, where an unknown badge is a scan read. */
const refusedAtApproval = (badges: readonly string[]) => eachRefused(badges, notice, /^A scan was read/);

test("the lane is live, with no demo product and no badge enrolled", async () => {
  expect(readFileSync(host.logFile, "utf8")).toContain("[INFO] ui: boot: config loaded (mode live,");
  expect(await query("SELECT COUNT(*) AS n FROM product")).toEqual([{ n: 0 }]);
  expect(await query("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
  // The store's own PINs were set as the lane was made: Staff says when.
  expect(await query("SELECT code FROM employee WHERE pin_changed_at IS NULL")).toEqual([]);
});

test("at sign-in each demo badge is refused saying what to do, with its bytes apart too, and each demo PIN is a wrong PIN", async () => {
  await refusedAtSignIn([...DEMO_BADGES, ...WRITTEN_APART]);
  await page.screenshot({ path: new URL("../../build/screenshots/live-sign-in-demo-badge-1366.png", import.meta.url).pathname });
  for (const { code, pin } of DEMO_STAFF) {
    await lane.pad(code, "Next");
    await lane.pad(pin, "Sign in");
    await expect.poll(alert, { timeout: 30000 }).toBe("Wrong PIN. 4 attempt(s) left before the account locks.");
    // The number stays for the next one to correct: it is taken back key by key.
    await lane.button("Different employee").click();
    for (const _ of code) await lane.button("Backspace").click();
  }
});

test("at an approval each demo badge is refused saying what to do, with its bytes apart too, and each demo code:PIN is not recognised", async () => {
  await lane.pad("101", "Next");
  await lane.pad(STORE.seedPins["101"], "Sign in");
  await lane.shown("Open shift", 30000);
  await lane.button(/^Open shift with/).click();
  await lane.ready(30000);
  await lane.button(/^Shift/).click();
  await lane.button(/^No sale/).click();
  await refusedAtApproval([...DEMO_BADGES, ...WRITTEN_APART]);
  await page.screenshot({ path: new URL("../../build/screenshots/live-approval-demo-badge-1366.png", import.meta.url).pathname });
  const field = page.getByLabel(/^Supervisor approval/);
  for (const { code, pin } of DEMO_STAFF) {
    await field.fill(`${code}:${pin}`);
    await lane.button("Record").click();
    await expect.poll(alert, { timeout: 30000 }).toBe("Supervisor code:PIN or badge not recognised");
  }
  // A demo badge after the refused code:PIN: its answer stands beside the field in place of the refusal.
  await lane.burst(DEMO_STAFF[2]!.badgeUid!);
  await expect.poll(notice, { timeout: 15000 }).toBe(DEMO_BADGE_TEXT);
  expect(await page.getByRole("alert").count()).toBe(0);
  expect(await query("SELECT COUNT(*) AS n FROM cash_movement")).toEqual([{ n: 0 }]);
  await lane.button("Back").click();
  await lane.button("Back to till").click();
});

test("at the back office's sign-in each demo badge, with its bytes apart too, is told as a badge, read whole or taken for typing when its keys came stamped apart", async () => {
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.shown("Back office sign-in");
  const field = page.getByLabel("Employee code:PIN, or tap badge");
  for (const [i, badgeUid] of [...DEMO_BADGES, ...WRITTEN_APART].entries()) {
    await field.fill("555:0000");
    await field.press("Enter");
    await expect.poll(alert, { timeout: 30000 }).toBe("Code:PIN or badge not recognised.");
    // Every other one as a loaded machine delivers it: a pause inside the burst longer than a
    // reader makes, four keys before its end (too few for a burst of their own), so its keys go
    // into the field as a person's and its Enter signs in with them.
    await readerScan(page, badgeUid, undefined, i % 2 === 1 ? [[badgeUid.length - 4, BURST_STALL_MS + 100]] : []);
    await expect.poll(alert, { timeout: 15000 }).toBe(`A badge was read: ${DEMO_BADGE_TEXT}`);
    expect(await field.inputValue()).toBe("");
  }
  await page.screenshot({ path: new URL("../../build/screenshots/live-backoffice-demo-badge-1366.png", import.meta.url).pathname });
  await lane.dialog("Back office sign-in").getByRole("button", { name: "Close" }).click();
  await lane.ready();
});

/** A section of the back office, Till settings unless named, signed in as the store's administrator from the shift menu. */
async function backOfficeSection(section = "Till settings") {
  await page.keyboard.press("F10");
  await lane.shown("Shift menu");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.shown("Back office sign-in");
  await page.getByLabel("Employee code:PIN, or tap badge").fill(`999:${STORE.seedPins["999"]}`);
  await page.keyboard.press("Enter");
  await lane.shown("Back office");
  await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: section, exact: true }).click();
}

const bootedAs = (mode: string) =>
  expect.poll(() => readFileSync(host.logFile, "utf8").match(/boot: config loaded \(mode \w+/g)?.at(-1), { timeout: 30000 }).toBe(`boot: config loaded (mode ${mode}`);

test("to training: Till settings make it a training lane at its next start", async () => {
  await backOfficeSection();
  await page.getByRole("radio", { name: /^Training/ }).check();
  await lane.button(/^Save and restart till/).click();
  await lane.shown("Sign in", 30000);
  await bootedAs("training");
});

/** The en-GB day/month/year of a time, as Staff's "PIN set" shows it in this machine's time zone. */
const dayOf = (t: number) => new Date(t).toLocaleDateString("en-GB", { day: "2-digit", month: "2-digit", year: "numeric" });

test("in training the lane made live takes no demo badge, those held by 102 and 999 included: at sign-in, at No sale's approval, nor in Staff, which says when the store's PINs were set", async () => {
  // As an earlier version, or a hand enrolment in the database, left them: 102's as a reader wrote it, bytes apart.
  await new DevHttpDatabaseClient(host.token, host.base).batch([
    { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '999'", params: [await badgeUidHash(laneBadgeKey(), badgeOf("999"))] },
    { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '102'", params: [asAnEarlierVersionHashed("04:e8:3f:51")] },
  ]);
  await refusedAtSignIn(DEMO_BADGES);
  await page.screenshot({ path: new URL("../../build/screenshots/live-lane-training-demo-badge-1366.png", import.meta.url).pathname });

  await lane.pad("101", "Next");
  await lane.pad(STORE.seedPins["101"], "Sign in");
  await lane.ready(30000);
  await lane.button(/^Shift/).click();
  await lane.button(/^No sale/).click();
  await refusedAtApproval([badgeOf("900"), badgeOf("999"), "04:E8:3F:51"]);
  expect(await query("SELECT COUNT(*) AS n FROM cash_movement")).toEqual([{ n: 0 }]);
  await lane.button("Back").click();
  await lane.button("Back to till").click();

  await backOfficeSection("Staff");
  const table = page.getByRole("table", { name: "Staff" });
  const pinSet = await query<{ code: string; pin_changed_at: number }>("SELECT code, pin_changed_at FROM employee ORDER BY code");
  for (const { code, pin_changed_at } of pinSet)
    await expect.poll(() => textNow(table.getByRole("row", { name: new RegExp(`^${code} `) }).getByRole("cell").last())).toBe(dayOf(pin_changed_at));
  await table.getByRole("row", { name: /^101 / }).click();
  const staff = page.getByRole("region", { name: "Employee editor" });
  const badge = staff.getByLabel("Badge (tap on reader to assign)");
  for (const read of [badgeOf("101"), WRITTEN_APART[0]!]) {
    await badge.focus();
    await lane.burst(read);
    await expect.poll(() => badge.inputValue()).toBe(read);
    await staff.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(staff.getByRole("alert")), { timeout: 15000 }).toBe(DEMO_BADGE_TEXT);
  }
  expect(await query("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL ORDER BY code")).toEqual([{ code: "102" }, { code: "999" }]);
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-staff-live-lane-demo-badge-1366.png", import.meta.url).pathname });
  await lane.button("Sign out & close").click();
  await lane.ready();
});

test("and back to live: Live is asked in the lane's own dialog; the held Enter that opened it does not answer it; Escape declines, Enter confirms; the start removes the demo badges 102 and 999 held", async () => {
  const native: string[] = [];
  page.on("dialog", (d) => {
    native.push(d.message());
    void d.dismiss();
  });
  await backOfficeSection();
  // Card payments have no real connector: live mode is out of reach while they are on.
  const live = page.getByRole("radio", { name: /^Live/ });
  const card = page.getByRole("checkbox", { name: /^Card terminal/ });
  await card.check();
  expect(await live.isDisabled()).toBe(true);
  await expect.poll(() => textNow(page.getByRole("radiogroup", { name: "Till mode" }))).toMatch(/Card terminal, which this build does not include yet\. Turn it off to use live mode\./);
  await card.uncheck();
  await live.check();
  const save = lane.button(/^Save and restart till/);
  const focused = () => page.evaluate(() => document.activeElement?.textContent ?? null);
  await save.focus();
  await page.keyboard.down("Enter");
  await lane.shown("Live mode");
  await page.keyboard.down("Enter");
  await page.keyboard.up("Enter");
  await lane.nextFrame();
  expect(await lane.dialog("Live mode").count()).toBe(1);
  expect(await focused()).toBe("Switch to LIVE");
  expect(await lane.dialog("Live mode").textContent()).toContain("Switch this till to LIVE? Receipts will be real sales.");
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-live-question-1366.png", import.meta.url).pathname });
  await page.keyboard.press("Escape");
  await lane.gone("Live mode");
  expect(await focused()).toMatch(/^Save and restart till/);
  expect(await page.getByText("Saving and restarting the till…").count()).toBe(0);

  await page.keyboard.press("Enter");
  await lane.shown("Live mode");
  await page.keyboard.press("Enter");
  await lane.shown("Sign in", 30000);
  await bootedAs("live");
  expect(native).toEqual([]);
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toContain("[INFO] ui: boot: the demo badges of 102 and 999 were removed: a lane made live takes none\n");
  expect(await query("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
});

const lastSignIn = async () => {
  const [row] = await query<{ employee_id: string; detail_json: string }>(
    "SELECT employee_id, detail_json FROM audit_log WHERE action = 'auth.login' ORDER BY seq DESC LIMIT 1",
  );
  return row && { employee: row.employee_id, ...(JSON.parse(row.detail_json) as object) };
};

test("a store badge an earlier version enrolled with its bytes apart signs in read with them or without, and Staff gives it to no one else", async () => {
  await new DevHttpDatabaseClient(host.token, host.base).batch([
    { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '900'", params: [asAnEarlierVersionHashed("04:a7:3c:19")] },
  ]);
  await lane.signInToOpenTill("04A73C19");
  expect(await lastSignIn()).toEqual({ employee: "emp-naru", method: "badge" });
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Log out/ }).click();
  await lane.signInToOpenTill("04:a7:3c:19");
  expect(await lastSignIn()).toEqual({ employee: "emp-naru", method: "badge" });

  await backOfficeSection("Staff");
  await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /^102 / }).click();
  const staff = page.getByRole("region", { name: "Employee editor" });
  const badge = staff.getByLabel("Badge (tap on reader to assign)");
  for (const [read, said] of [
    ["04-A7-3C-19", "That badge belongs to someone else."],
    [WRITTEN_APART[2]!, DEMO_BADGE_TEXT],
  ]) {
    await badge.focus();
    await lane.burst(read!);
    await expect.poll(() => badge.inputValue()).toBe(read);
    await staff.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(staff.getByRole("alert")), { timeout: 15000 }).toBe(said);
  }
  expect(await query("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([{ code: "900" }]);
  await lane.button("Sign out & close").click();
  await lane.ready();
});

test("badges an earlier version enrolled as the reader wrote them, 'EMP-0042' and '058:12345', sign in at the back office and the till; Staff gives them to no one else, and takes no PIN the README prints", async () => {
  await new DevHttpDatabaseClient(host.token, host.base).batch([
    { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '900'", params: [asAnEarlierVersionHashed("058:12345")] },
    { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '999'", params: [asAnEarlierVersionHashed("EMP-0042")] },
  ]);
  const backOfficeBy = async (badge: string, header: string) => {
    await page.keyboard.press("F10");
    await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
    await lane.shown("Back office sign-in");
    await lane.burst(badge);
    await lane.shown("Back office");
    await expect.poll(() => textNow(lane.dialog("Back office")), { timeout: 15000 }).toContain(header);
  };
  await backOfficeBy("058:12345", "Naru");
  await lane.button("Sign out & close").click();
  await lane.ready();
  await backOfficeBy("EMP-0042", "Bemi");

  await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: "Staff", exact: true }).click();
  const staff = page.getByRole("region", { name: "Employee editor" });
  const said = () => textNow(staff.getByRole("alert"));
  await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /^102 / }).click();
  const badge = staff.getByLabel("Badge (tap on reader to assign)");
  for (const read of ["EMP-0042", "058:12345"]) {
    await badge.focus();
    await lane.burst(read);
    await expect.poll(() => badge.inputValue()).toBe(read);
    await staff.getByRole("button", { name: "Save" }).click();
    await expect.poll(said, { timeout: 15000 }).toBe("That badge belongs to someone else.");
  }
  await badge.fill("");

  const pins = () => query<{ code: string; pin_hash: string }>("SELECT code, pin_hash FROM employee ORDER BY code");
  const before = await pins();
  const refusal = (whose: string) => `The PIN of ${whose}, printed in the README, where a live lane needs the store's own.`;
  const savedWith = async (pin: string) => {
    await staff.getByLabel(/PIN \(blank = keep\)$|^PIN$/).fill(pin);
    await staff.getByLabel("Repeat PIN").fill(pin);
    await staff.getByRole("button", { name: "Save" }).click();
  };
  await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /^101 / }).click();
  await savedWith("7639");
  await expect.poll(said, { timeout: 15000 }).toBe(refusal("101 is its demo PIN"));
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-staff-live-lane-demo-pin-1366.png", import.meta.url).pathname });
  await savedWith("51927364");
  await expect.poll(said, { timeout: 15000 }).toBe(refusal("101 is the example PIN of 102"));
  await lane.button("New employee").click();
  await staff.getByLabel("Employee number").fill("105");
  await staff.getByLabel("First name").fill("Esi");
  await savedWith("8537");
  await expect.poll(said, { timeout: 15000 }).toBe(refusal("105 is the demo PIN of 102"));
  expect(await pins()).toEqual(before);
  await lane.button("Sign out & close").click();
  await lane.ready();

  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Log out/ }).click();
  await lane.signInToOpenTill("EMP-0042");
  expect(await lastSignIn()).toEqual({ employee: "emp-bemi", method: "badge" });
});
