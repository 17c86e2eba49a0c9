// A cashier who leaves the lane with a sale open (Switch cashier on the lock screen) finds it again
// at their next sign-in, with the cash it took said; its card payment is voided as a restart voids
// it, and the next cashier's sales never take its place: the lane as the boot composes it, over
// the real host. A host killed at each moment of the switch, the next cashier signing in first,
// still gives the sale back at its cashier's next sign-in. Then a cashier's walk of it in Chromium
// and in the window, which goes on to the idle lock falling over the back office and the unlock
// giving it back with its unsaved edit.
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { makeActor } from "../src/core/staff/permissions";
import type { LaneController } from "../src/lane/laneController";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { installEventSource } from "./support/eventSource";
import { composeLane, type Lane } from "./support/lane";
import { lanePage } from "./support/lanePage";
import { checkpoint, killed, ledger, ORVI, SEFI, selling, signedIn as onNewPage, toasts } from "./support/lanePages";
import { holdRequests } from "./support/heldRequests";
import { lanePage as sellingPage } from "./support/refundPages";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";

installEventSource();
let hosts: RunningHost[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});

const KEPT_SALE = "Your sale from before the switch of cashier is back.";
const CASH_SAID = "GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";

const signedIn = async (lane: Lane, code: string, pin: string, id: string, name: string, till: string): Promise<LaneController> => {
  expect(await lane.services.auth.loginWithPin(code, pin)).toMatchObject({ ok: true });
  expect(await lane.services.lane.claim(id, false)).toBe("held");
  return lane.services.makeController(makeActor(id, {}), name, till);
};
const suspended = (lane: Lane) =>
  lane.db.all<{ suspended_by: string; payload_json: string }>("SELECT suspended_by, payload_json FROM suspended_cart ORDER BY suspended_at");
const names = (c: LaneController) => c.store.get().lines.map((l) => l.name);

test("the sale left open at a switch of cashier, part paid by card and cash, is kept for its cashier through another's sales and a kill -9", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-switch-"));
  try {
    const first = await startHost({ home });
    const lane = await composeLane(first);
    const till = await lane.openTill();
    const sefi = await signedIn(lane, "101", "7639", "emp-sefi", "Sefi", till);
    await sefi.scan(demoEan13(0));
    await sefi.scan(demoEan13(3));
    await sefi.openTender();
    lane.card.mode = "partial";
    await sefi.payCard();
    await sefi.payCash(2000);
    expect(sefi.store.get().tenders.map((t) => [t.label, t.status])).toEqual([["Card", "partial"], ["Cash", "captured"]]);
    const sale = names(sefi);

    // Locked, then "Switch cashier": nobody is signed in, and the sale is put aside for Sefi.
    await lane.services.auth.lock("manual");
    await lane.services.auth.logout();
    const orvi = await signedIn(lane, "102", "8537", "emp-orvi", "Orvi", till);
    expect([names(orvi), orvi.store.get().toast]).toEqual([[], null]);
    const [kept] = await suspended(lane);
    expect(kept?.suspended_by).toBe("emp-sefi");
    const message = `${KEPT_SALE} 1 payment(s) taken before the switch of cashier were voided: take payment again. ${CASH_SAID}`;
    expect(JSON.parse(kept!.payload_json)).toMatchObject({ keptMessage: message, taken: [{ kind: "cash", amount: 2000 }] });
    // The card's part payment went back to the customer's card, journalled and audited as a restart does it.
    expect(await lane.db.all("SELECT status FROM payment_journal")).toEqual([{ status: "reversed" }]);
    expect((await lane.db.all<{ detail_json: string }>("SELECT detail_json FROM audit_log WHERE action = 'lane.recovered'")).map((r) => JSON.parse(r.detail_json)))
      .toEqual([{ cart: JSON.parse(kept!.payload_json).id, voided: 1, needsSupervisor: 0 }]);

    // Orvi sells, and the lane dies under her open sale: hers comes back to her, Sefi's stays kept.
    await orvi.scan(demoEan13(1));
    await orvi.openTender();
    await orvi.payCash(orvi.store.get().dueMinor);
    expect(orvi.store.get().overlay.kind).toBe("done");
    orvi.newSale();
    await orvi.scan(demoEan13(2));
    // The sale she just completed stays in the checkpoint until her next one replaces it.
    await expect.poll(async () => (await lane.repo.loadCheckpoint())?.lines.map((l) => l.productId)).toEqual(["oil"]);
    expect((await lane.repo.loadCheckpoint())?.suspendedBy).toBe("emp-orvi");
    await killed(first);

    const second = await startHost({ home });
    hosts.push(second);
    const again = await composeLane(second);
    expect((await suspended(again)).map((r) => r.suspended_by)).toEqual(["emp-sefi"]);
    const orviAgain = await signedIn(again, "102", "8537", "emp-orvi", "Orvi", till);
    expect(names(orviAgain)).toEqual([again.catalog.catalog.product("oil")!.name]);
    await again.services.auth.logout();

    // Sefi signs in: her sale, unlocked and unpaid, with what it took said. Orvi's open sale waits for her in turn.
    const sefiAgain = await signedIn(again, "101", "7639", "emp-sefi", "Sefi", till);
    expect(names(sefiAgain)).toEqual(sale);
    expect(sefiAgain.store.get().toast).toMatchObject({ tone: "warning", text: message });
    expect((await suspended(again)).map((r) => r.suspended_by)).toEqual(["emp-orvi"]);
    await expect.poll(async () => (await again.repo.loadCheckpoint())?.suspendedBy).toBe("emp-sefi");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("a sale the database refuses to keep keeps the next cashier from selling until it is kept, each refusal logged", async () => {
  const host = await startHost();
  hosts.push(host);
  const lines: string[] = [];
  const lane = await composeLane(host, { log: (level, text) => void lines.push(`${level} ${text}`) });
  const till = await lane.openTill();
  const sefi = await signedIn(lane, "101", "7639", "emp-sefi", "Sefi", till);
  await sefi.scan(demoEan13(3));
  // A row under the sale's own id stands where the kept sale would go.
  const blocker = { sql: "INSERT INTO suspended_cart (id, terminal_id, payload_json, suspended_at, suspended_by) VALUES (?, 'other', '{}', 0, 'nobody')", params: [sefi.cart.id] };
  await lane.db.batch([blocker]);
  await lane.services.auth.logout();
  await lane.services.auth.loginWithPin("102", "8537");
  const refused = "Sefi's open sale could not be kept for them (UNIQUE constraint failed: suspended_cart.id)";
  await expect(lane.services.lane.claim("emp-orvi", false)).rejects.toThrow(refused);
  await expect(lane.services.lane.claim("emp-orvi", false)).rejects.toThrow(refused);
  expect(lines.filter((l) => l.startsWith("ERROR switch of cashier: "))).toEqual(
    Array(3).fill(`ERROR switch of cashier: the open sale ${sefi.cart.id} of Sefi (emp-sefi) could not be kept for them: UNIQUE constraint failed: suspended_cart.id`),
  );
  // Meanwhile it is the lane's checkpoint, as a kill -9 would find it.
  expect((await lane.repo.loadCheckpoint())?.id).toBe(sefi.cart.id);

  await lane.db.batch([{ sql: "DELETE FROM suspended_cart WHERE terminal_id = 'other'", params: [] }]);
  expect(await lane.services.lane.claim("emp-orvi", false)).toBe("held");
  expect((await suspended(lane)).map((r) => r.suspended_by)).toEqual(["emp-sefi"]);
  expect(await lane.repo.loadCheckpoint()).toBeNull();
  expect(await lane.db.all("SELECT 1 FROM audit_log WHERE action = 'lane.recovered'")).toHaveLength(1);
  expect(lines.filter((l) => l.startsWith("WARN switch of cashier: "))).toEqual([
    `WARN switch of cashier: the open sale ${sefi.cart.id} of Sefi (emp-sefi) is kept for them until they sign in again, told: ${KEPT_SALE}`,
  ]);
});

// ---- a kill -9 at each moment of a switch, in Chromium ----

const CASH_TAKEN = "GH₵5.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";
const AFTER_RESTART = `The sale in progress was restored after a restart. ${CASH_TAKEN}`;
// Each moment: the request the switch makes next, held on its way to the host while the host is
// killed; and what Sefi is told as her sale comes back.
const KILLED_AS = [
  { moment: "its sign-out is written", path: "/api/db/batch", marker: "auth.logout", told: AFTER_RESTART },
  { moment: "the recovery of the sale kept for her is written", path: "/api/db/batch", marker: "lane.recovered", told: AFTER_RESTART },
  { moment: "the sale kept for her is written", path: "/api/db/batch", marker: "suspended_cart", told: AFTER_RESTART },
  { moment: "the sale kept for her is logged", path: "/api/hal/log_line", marker: "is kept for them until they sign in again", told: `${KEPT_SALE} ${CASH_TAKEN}` },
];

test.each(KILLED_AS)("killed as $moment at Switch cashier, Orvi signing in first: Sefi's next sign-in brings her sale back with its cash", async ({ path, marker, told }) => {
  const home = mkdtempSync(join(tmpdir(), "pos-switch-kill-"));
  const browser = await launchChromium();
  try {
    const first = await startHost({ home });
    const page = await sellingPage(browser, first);
    const at = lanePage(page);
    await at.burst(demoEan13(3));
    await expect.poll(at.rows).toBe(1);
    await page.keyboard.press("F9");
    await at.dialog("Take payment").getByRole("button", { name: "Other cash" }).click();
    await at.pad("500", "Confirm", "Cash received");
    const taken = async () => (await first.call<Array<{ payload_json: string }>>("/api/db/query", { sql: "SELECT payload_json FROM cart_checkpoint", params: [] })).map((r) => JSON.parse(r.payload_json).taken);
    await expect.poll(taken).toEqual([[{ kind: "cash", amount: 500 }]]);
    await page.keyboard.press("F10");
    await at.dialog("Shift menu").getByRole("button", { name: /^Lock screen/ }).click();
    await at.shown("Screen locked");
    const held = await holdRequests(page, path, marker);
    await at.dialog("Screen locked").getByRole("button", { name: "Switch cashier" }).click();
    await held.reached;
    await killed(first);
    await held.release();
    await page.close();

    const second = await startHost({ home });
    hosts.push(second);
    const orvi = await onNewPage(browser, second, ORVI);
    await selling(orvi.page);
    // Told where a restart left Sefi's sale: it was not yet kept for her.
    expect(await toasts(orvi.page)).toEqual(told === AFTER_RESTART ? ["The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7)."] : []);
    expect(await ledger(orvi.page)).toEqual([]);
    await orvi.page.keyboard.press("F10");
    await orvi.lane.dialog("Shift menu").getByRole("button", { name: /^Log out/ }).click();

    await orvi.lane.pad(SEFI.code, "Next", "Sign in");
    await orvi.lane.pad(SEFI.pin, "Sign in", "Sign in");
    await expect.poll(() => ledger(orvi.page), { timeout: paced(30000) }).toEqual(["Tomato Paste 400g"]);
    await expect.poll(async () => (await toasts(orvi.page)).at(-1)).toBe(told);
    const suspendedNow = await second.call<unknown[]>("/api/db/query", { sql: "SELECT id FROM suspended_cart", params: [] });
    expect([suspendedNow, await checkpoint(second)]).toEqual([[], ["emp-sefi"]]);
  } finally {
    await browser.close();
    rmSync(home, { recursive: true, force: true });
  }
}, paced(300000));

// ---- the cashier's walk (support/lockAndSwitchInPage.ts) in Chromium and in the window ----

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const STOPS = ["lock", "restored", "backoffice-locked", "backoffice-unlocked"];

/** A whole configuration whose lane locks after a minute without input, the shortest it takes. */
function minuteLock() {
  const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
  return { ...cfg, ui: { ...cfg.ui, idleLockMinutes: 1 } };
}

type Stops = Map<string, any>;
function stopsIn(log: string): Stops {
  const errors = [...log.matchAll(/\[ERROR\] ui: test: (.*)/g)].map((m) => m[1]);
  if (errors.length) throw new Error(errors.join("; "));
  return new Map([...log.matchAll(/\] ui: test: shot (\S+) (\{.*\})$/gm)].map((m) => [m[1]!, JSON.parse(m[2]!)]));
}

/** Follows the walk: at each stop takes the picture, at the lock over the back office types at it, and lets the walk go on. */
async function follow(log: () => string, lane: { shot(name: string): Promise<unknown>; type(text: string): Promise<unknown>; goOn(): Promise<unknown> }): Promise<Stops> {
  for (const name of STOPS) {
    await expect.poll(() => stopsIn(log()).has(name), { timeout: paced(120000), interval: 250 }).toBe(true);
    await lane.shot(name);
    if (name === "backoffice-locked") await lane.type("99");
    await lane.goOn();
  }
  return stopsIn(log());
}

function expectWalk(stops: Stops) {
  expect(stops.get("lock").text).toBe("Sefi's till. Enter your PIN to continue. The sale in progress is kept.");
  const { sale, orviFound, restored, toasts } = stops.get("restored");
  expect(sale).toEqual(["Tomato Paste 400g"]);
  expect(orviFound).toEqual([]);
  expect(restored).toEqual(sale);
  expect(toasts).toEqual([`${KEPT_SALE} GH₵5.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.`]);
  expect(stops.get("backoffice-locked")).toEqual({ backOfficeBeneath: true, focusInBackOffice: false });
  expect(stops.get("backoffice-unlocked")).toEqual({ backOffice: true, name: "Unsaved Kenkey", focused: true });
}

test("in Chromium: Switch cashier keeps Sefi's sale and its cash through Orvi's; the idle lock keeps the back office and its edit", async () => {
  const host = await startHost();
  const browser = await launchChromium();
  try {
    await host.call("/api/hal/lane_config_save", { config: minuteLock() });
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await page.goto(`${host.base}/?token=${host.token}`);
    const log = () => readFileSync(host.logFile, "utf8");
    await expect.poll(log, { timeout: paced(30000) }).toMatch(/ui: BOOT_OK sign-in screen shown/);
    await page.evaluate(await pageBundle("e2e/support/lockAndSwitchInPage.ts"));
    expectWalk(
      await follow(log, {
        shot: (name) => page.screenshot({ path: `${shots}switch-${name}-1366.png` }),
        type: (text) => page.keyboard.type(text),
        goOn: () => page.keyboard.press("Pause"),
      }),
    );
    expect(log()).toMatch(/\[WARN\] ui: switch of cashier: the open sale \S+ of Sefi \(emp-sefi\) is kept for them until they sign in again/);
    expect(log()).toMatch(/\[INFO\] ui: sale \S+, kept for emp-sefi, is given back to them as they sign in/);
  } finally {
    await browser.close();
    await host.stop();
  }
}, paced(300000));

test("in the window: the same walk, typed at with the X server's keys", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-switch-script-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/lockAndSwitchInPage.ts"));
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script },
    beforeStart: (dataDir) => writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(minuteLock(), null, 2)),
  });
  try {
    expectWalk(
      await follow(lane.log, {
        shot: async (name) => lane.shot(`window-switch-${name}-1366.png`),
        // The pointer over the header puts the keyboard in the window, with nothing under it to press.
        type: async (text) => lane.x("mousemove", "683", "20", "type", "--delay", "80", text),
        goOn: async () => lane.x("mousemove", "683", "20", "key", "Pause"),
      }),
    );
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
