import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { hostExecutable, startWindowHost, windowEnv } from "./host";
import { leftHome } from "./support/leftovers";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow, type ScreenWindow } from "./support/screenWindow";
import { webProcesses } from "./support/webProcesses";
import { startXvfb } from "./support/xvfb";
import { xwdColour } from "./support/xwdToPng";
import { paced } from "./support/pace";

/** The demo supervisor's badge. */
const SUPERVISOR = "04E83F51";

// The real window under Xvfb: the page's own log_line proves the scheme, the policy and the bridge.
test("the window's page reaches the host through the bridge", async () => {
  const lane = startWindowHost();
  try {
    await expect.poll(lane.log, { timeout: 45000, interval: 200 }).toMatch(/\[INFO\] ui: boot: Varnetica POS 0\.8\.3, data /);
    const text = lane.log();
    expect(text).toMatch(/\[INFO\] data folder /);
    expect(text).toMatch(/\[INFO\] one screen: customer display not opened/);
    expect(readFileSync(join(lane.home, "varnetica-pos.log"), "utf8")).toMatch(/\[INFO\] Varnetica POS 0\.8\.3 starting\n/);
    // The web view keeps its storage inside the data folder, which stays private all the same.
    expect(statSync(join(lane.home, ".local/share/com.varnetica.pos")).mode & 0o777).toBe(0o700);
  } finally {
    await lane.stop();
  }
});

test("the window's bridge refuses a message that names a key twice, and runs none of it", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-twice-"));
  const script = join(dir, "page.js");
  const twice = JSON.stringify(
    '{"command": "db_batch", "args": {"statements": [{"sql": "SELECT 1", "sql": "INSERT INTO local_sequence (name, value) VALUES (\'twice\', 1)", "params": []}]}}',
  );
  writeFileSync(
    script,
    `window.webkit.messageHandlers.pos.postMessage(${twice}).then(async (answer) => {
      const rows = await window.__POS_IPC__.invoke("db_query", { sql: "SELECT COUNT(*) AS n FROM local_sequence WHERE name = 'twice'", params: [] });
      await window.__POS_IPC__.invoke("log_line", { level: "INFO", message: "test: answer " + answer + ", rows " + rows[0].n });
    });`,
  );
  const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script });
  try {
    await expect
      .poll(lane.log, { timeout: 60000, interval: 250 })
      .toContain('[INFO] ui: test: answer {"ok":false,"error":"malformed command message: the key \\"sql\\" appears twice in one object"}, rows 0');
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a page whose process dies is loaded again: the window boots back to the sign-in screen", async () => {
  const lane = startWindowHost();
  const booted = () => lane.log().match(/\] ui: BOOT_OK sign-in screen shown/g)?.length ?? 0;
  try {
    await expect.poll(booted, { timeout: 45000, interval: 200 }).toBe(1);
    const pages = webProcesses(lane.pid);
    expect(pages).toHaveLength(1);
    process.kill(pages[0]!, "SIGKILL");
    await expect.poll(booted, { timeout: 45000, interval: 200 }).toBe(2);
    expect(lane.log()).toMatch(/\[ERROR\] the page's process ended \(it crashed\); loading the page again\n/);
  } finally {
    await lane.stop();
  }
});

test("a stop signal ends the window's loop: the log says stopping, the database is merged, exit code 0", async () => {
  const screen = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), "pos-window-stop-"));
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const log = join(dataDir, "logs/varnetica-pos.log");
  try {
    for (const signal of ["SIGTERM", "SIGINT"] as const) {
      rmSync(log, { force: true });
      const child = spawn(hostExecutable, [], { env: windowEnv(home, { DISPLAY: screen.display }), stdio: "ignore" });
      await expect.poll(() => (existsSync(log) ? readFileSync(log, "utf8") : ""), { timeout: 45000, interval: 200 }).toMatch(/ui: boot: Varnetica POS/);
      const exited = new Promise<number | string | null>((r) => child.once("exit", (code, sig) => r(code ?? sig)));
      child.kill(signal);
      expect(await exited).toBe(0);
      expect(readFileSync(log, "utf8").trimEnd()).toMatch(/\[INFO\] stopping$/);
      // A closed connection checkpoints its write-ahead log into the database file.
      expect(existsSync(join(dataDir, "lane.db-wal")) ? statSync(join(dataDir, "lane.db-wal")).size : 0).toBe(0);
    }
  } finally {
    await screen.stop();
    await leftHome(home, paced(10000));
    rmSync(home, { recursive: true, force: true });
  }
});

// A log-out ends the X server under the lane, before any stop signal or instead of one: the lane
// ended on the spot, with exit code 1, no line, and its database not closed.
test.each(["SIGTERM", "SIGKILL"] as const)("the display's X server ended by %s stops the lane as a stop signal does", async (signal) => {
  const screen = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), "pos-window-lost-"));
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const log = join(dataDir, "logs/varnetica-pos.log");
  const child = spawn(hostExecutable, [], { env: windowEnv(home, { DISPLAY: screen.display }), stdio: "ignore" });
  const exited = new Promise<number | string | null>((r) => child.once("exit", (code, sig) => r(code ?? sig)));
  try {
    await expect.poll(() => (existsSync(log) ? readFileSync(log, "utf8") : ""), { timeout: 45000, interval: 200 }).toMatch(/ui: BOOT_OK sign-in screen shown/);
    await screen.stop(signal);
    expect(await exited).toBe(0);
    const lines = readFileSync(log, "utf8").trimEnd().split("\n").slice(-2).map((line) => line.slice(20));
    expect(lines).toEqual([`[WARN] the display ${screen.display} was lost (its X server ended, as at a log-out): the lane stops`, "[INFO] stopping"]);
    expect(existsSync(join(dataDir, "lane.db-wal")) ? statSync(join(dataDir, "lane.db-wal")).size : 0).toBe(0);
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    await screen.stop();
    await leftHome(home, paced(10000));
    rmSync(home, { recursive: true, force: true });
  }
});

test("the real window boots to the sign-in screen; a badge, its bytes apart as some readers write them, signs the cashier in, and the till opens on the POS screen", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-badge-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/badgeInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const { x, shot, burst } = lane;
  // The number pad's Enter key, brand blue, is on the POS screen only.
  const enterKey = (xwd: Buffer) => xwdColour(xwd, 1306, 600);
  /** Where the page says the element is, once it has painted it. */
  const place = async (what: string) => {
    await expect.poll(lane.log, { timeout: 60000, interval: 200 }).toMatch(new RegExp(`ui: test: ${what} at \\d+ \\d+`));
    return lane.log().match(new RegExp(`ui: test: ${what} at (\\d+) (\\d+)`))!.slice(1, 3);
  };
  try {
    await expect.poll(lane.log, { timeout: 45000, interval: 200 }).toMatch(/\[INFO\] ui: BOOT_OK sign-in screen shown/);
    const uiLines = lane.log().split("\n").filter((l) => l.includes("] ui: ") && !l.includes("] ui: test: ")).map((l) => l.replace(/^.*?\] ui: /, ""));
    expect(uiLines.slice(1)).toEqual([
      "boot: config loaded (mode demo, store OSU, till L01, E-VAT on, card on, MoMo on)",
      "boot: database seeded / checked",
      expect.stringMatching(/^boot: catalogue loaded \(\d+ products\)$/),
      "BOOT_OK sign-in screen shown",
    ]);
    const [fieldX, fieldY] = await place("badge field");
    expect(enterKey(shot("window-sign-in-1366.png"))).not.toBe("#0056d2");
    // The badge field of the sign-in card, then the demo cashier's badge as a reader that puts
    // ":" between its bytes types it: its keys in one write, which a busy machine cannot pull
    // apart into typing.
    x("mousemove", fieldX!, fieldY!, "click", "1");
    burst("04:C7:E1:F9");
    const [openX, openY] = await place("open shift button");
    shot("window-open-shift-1366.png");
    x("mousemove", openX!, openY!, "click", "1");
    await expect.poll(() => enterKey(shot("window-pos-1366.png")), { timeout: 15000, interval: 500 }).toBe("#0056d2");
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

/** The keys walk's longest stretch between two lines it logs, on an idle machine: the start and sign-in, or a payment's several steps. */
const WALK = 240000;

/** The line a walk in the window logs when one of its own waits gave up: the line a test waits for will not come. */
const WALK_GAVE_UP = /\[ERROR\] ui: test: /;

test("in the window, Enter opens the till from the open-shift screen, and Enter in the wallet number sends the request that a second Enter does not cancel", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-keys-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/keysInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  // Real key presses of the X server, to the window under the pointer.
  const press = (key: string) => lane.x("mousemove", "683", "30", "key", key);
  // Each step of the walk in the page gives up by itself, logging why, once its own wait is over
  // (pageActions.ts); a stretch of the walk may hold several such steps. The test waits for the
  // line or the walk's own end, with no limit of its own short of the test's.
  const reached = async (line: string | RegExp) => {
    const seen = (log: string) => (typeof line === "string" ? log.includes(line) : line.test(log));
    await expect.poll(() => seen(lane.log()) || WALK_GAVE_UP.test(lane.log()), { timeout: WALK, interval: 200 }).toBe(true);
    if (typeof line === "string") expect(lane.log()).toContain(line);
    else expect(lane.log()).toMatch(line);
  };
  try {
    await reached("ui: test: open shift shown");
    press("Return");
    await reached("ui: test: till opened");
    await reached("ui: test: wallet number typed");
    press("Return");
    // Pressed again, as a cashier does when nothing seems to happen: the approval must still come.
    await reached("ui: test: waiting shown");
    press("Return");
    await reached(/ui: test: request stayed up \w+, cancelled \w+, sale complete/);
    expect(lane.log()).toContain("ui: test: request stayed up true, cancelled false, sale complete");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(WALK + 60000));

/**
 * A cashier who has typed into a field reaches for the reader: the burst's first key comes half a
 * second after their last. A key held down as a finger holds one stays the person's however close
 * a burst follows it, but a starved X server may take its press and release together, stamped as
 * a reader's, and a burst closer than BURST_STALL_MS then reads it as its first key.
 */
const REACH: readonly [number, number] = [0, 500];

/** How far the reader walk went in one window: the step it readied last, and the steps it sent a stalled burst on. */
interface ReaderWalk {
  readied: string;
  stalled: Set<string>;
}

async function readerWalk(lane: ScreenWindow, walk: ReaderWalk): Promise<void> {
  const line = async (pattern: RegExp) => {
    await expect.poll(() => pattern.test(lane.log()) || WALK_GAVE_UP.test(lane.log()), { timeout: 120000, interval: 250 }).toBe(true);
    expect(lane.log()).toMatch(pattern);
    return lane.log().match(pattern)![0];
  };
  const ready = async (step: string) => {
    await line(new RegExp(`ui: test: ready ${step}\\n`));
    walk.readied = step;
  };
  /** A reader's burst on the step the walk readied last, stalled as given. */
  const burst = (code: string, stalls: ReadonlyArray<readonly [number, number]> = []) => {
    if (stalls.length > 0) walk.stalled.add(walk.readied);
    lane.burst(code, stalls);
  };
  /** A reader's burst, stalled as given, on the step the walk readied: answers what the walk then logs of it. */
  const readOn = async (step: string, code: string, stalls: ReadonlyArray<readonly [number, number]>) => {
    await ready(step);
    burst(code, stalls);
    return line(new RegExp(`ui: test: ${step}: .*`));
  };
  const byHand = (text: string) => {
    lane.x("type", "--delay", "150", text);
    lane.x("key", "Return");
  };
  await ready("sign-in");
  // The keys go to the window under the pointer.
  lane.x("mousemove", "683", "30");
  burst("04C7E1F9");
  await new Promise((r) => setTimeout(r, 400));
  burst("04C7E1F9");
  await ready("open-shift badge");
  burst("0492B6DA");
  await ready("open-shift scan");
  burst("6031000000107");
  expect(await line(/ui: test: open shift: .*/)).toBe(
    "ui: test: open shift: A scan was read: open the shift first. | counts 0 0 4 0 10 0 0 20 0 0 0 0 0 | Open shift with GH₵320.00 | focus GH₵200 count | tills 0",
  );
  lane.shot("window-open-shift-scan-read-1366.png");
  await ready("open-shift typing");
  byHand("2");
  expect(await line(/ui: test: till opened with .*/)).toBe("ui: test: till opened with 72000");

  await ready("cash step");
  burst("6031000000107");
  expect(await line(/ui: test: cash step: .*/)).toBe("ui: test: cash step: A scan was read: finish the payment first. | due GH₵0.00 | items 1 | still open");
  // The page falls behind mid-burst: its first keys, shown as cash for a moment, are taken back.
  // A busy machine may make it fall behind again, and the keys go back and out as often: each
  // amount shown is followed by nothing at all, however many times.
  await ready("cash step stalled");
  burst("6031000000107");
  const handedBackAndTaken = "GH₵(?!0\\.00 )[\\d,]+\\.\\d\\d > GH₵0\\.00";
  expect(await line(/ui: test: cash step stalled: .*/)).toMatch(
    new RegExp(`^ui: test: cash step stalled: amounts ${handedBackAndTaken}( > ${handedBackAndTaken})* \\| due GH₵0\\.00 \\| still open$`),
  );
  await ready("outside payment");
  burst("6031000000107");
  expect(await line(/ui: test: outside payment: .*/)).toBe('ui: test: outside payment: A scan was read: finish the payment first. | reference "" | focus reference | still open');
  lane.shot("window-outside-payment-scan-read-1366.png");
  lane.x("key", "Pause");

  for (const [who, code, stall, said] of [
    ["unknown", "0BADBADB", [2, 90], "A scan was read: tap a supervisor's badge or type code:PIN. | no badge | field \"\""],
    ["supervisor", SUPERVISOR, [8, 100], 'A badge was read into Supervisor approval: confirm what happened to the payment. | Badge of Naru (supervisor) | field "04E83F51"'],
  ] as const) {
    expect(await readOn(`unknown ${who}`, code, [stall])).toBe(`ui: test: unknown ${who}: ${said} | focus on Park sale | parked 0 | still open`);
    lane.shot(`window-payment-unknown-${who}-badge-read-1366.png`);
    lane.x("key", "Pause");
  }
  expect(await line(/ui: test: unknown settled: .*/)).toBe("ui: test: unknown settled: approved by emp-naru, parked 0");

  await ready("deduction typing");
  lane.x("type", "--delay", "150", "2");
  expect(await readOn("deduction scan", "6031000000107", [REACH, [6, 120], [7, 40]])).toBe(
    'ui: test: deduction scan: A scan was read: Other deduction holds 2. To refund another receipt, press Other receipt, then scan it. | deduction "2" | none',
  );
  lane.shot("window-refund-deduction-scan-read-1366.png");
  lane.x("key", "Pause");
  expect(await readOn("deduction badge", SUPERVISOR, [[2, 90], [5, 120]])).toBe(
    'ui: test: deduction badge: A badge was read into Supervisor approval: check the refund, then press Refund. | Badge of Naru (supervisor) | deduction "2" | none',
  );
  const card = await line(/ui: test: settle card: .*/);
  expect(card).toMatch(
    /^ui: test: settle card: Card: the terminal did not answer within its time-out, .* \| notice "" \| Paid back GH₵93\.00 disabled \| field "" \| no badge \| refund\.electronic_requested \| Paid back at \d+ \d+, field at \d+ \d+$/,
  );
  const [paidBackX, paidBackY, fieldX, fieldY] = card.match(/at (\d+) (\d+), field at (\d+) (\d+)$/)!.slice(1);
  await ready("settle press");
  lane.shot("window-refund-settle-empty-1366.png");
  lane.x("mousemove", paidBackX!, paidBackY!, "click", "1", "key", "Pause");
  expect(await line(/ui: test: settle press: .*/)).toBe('ui: test: settle press: Paid back GH₵93.00 disabled | field "" | no badge | refund.electronic_requested');
  await ready("settle typing");
  lane.x("mousemove", fieldX!, fieldY!, "click", "1");
  lane.x("type", "--delay", "150", "900:9175");
  lane.x("key", "Tab", "Return");
  expect(await line(/ui: test: settled: .*/)).toBe("ui: test: settled: refund.electronic_requested, refund.electronic_settled | returns 1");

  await ready("movement scan");
  // Stalled by a busy sender: read whole all the same.
  burst("6031000000107", [[2, 90]]);
  expect(await line(/ui: test: movement: .*/)).toBe('ui: test: movement: A scan was read: nothing was entered. Type the amount by hand. | amount ""');
  await ready("movement typing");
  lane.x("type", "--delay", "150", "50");
  expect(await line(/ui: test: cash drop form: .*/)).toBe('ui: test: cash drop form: "" "" ""');
  await ready("drop typing");
  lane.x("type", "--delay", "150", "1200");
  expect(await readOn("drop scan", "6031000000107", [REACH, [2, 90]])).toBe('ui: test: drop scan: A scan was read: the amount holds 1200. Check it, then press Record. | amount "1200" | drops none');
  lane.shot("window-cash-drop-scan-read-1366.png");
  lane.x("key", "Pause");
  expect(await readOn("drop badge", SUPERVISOR, [[6, 120], [7, 40]])).toBe(
    'ui: test: drop badge: A badge was read into Supervisor approval: check the amount, then press Record. | Badge of Naru (supervisor) | amount "1200" | drops none',
  );
  await ready("drop record");
  lane.x("key", "Return");
  expect(await line(/ui: test: drop recorded: .*/)).toBe("ui: test: drop recorded: Cash drop of GH₵1,200.00 recorded. | drops 120000 emp-naru");

  await ready("close badge");
  burst("0492B6DA");
  await ready("close scan");
  burst("6031000000107");
  expect(await line(/ui: test: close count: .*/)).toBe(
    "ui: test: close count: A scan was read: nothing was counted. Count the drawer by hand. | counts 0 0 0 0 0 0 0 0 0 0 0 0 0 | Submit count GH₵0.00 | focus GH₵200 count",
  );
  lane.shot("window-close-count-scan-read-1366.png");
  await ready("close typing");
  byHand("1");
  await ready("sign-off own badge");
  burst("04C7E1F9", [[3, 70]]);
  expect(await line(/ui: test: sign-off own: .*/)).toBe('ui: test: sign-off own: Your own badge was read: you cannot approve your own request. | field "" | Count differs from expected');
  await ready("sign-off badge");
  burst("0492B6DA", [[5, 60]]);
  expect(await line(/ui: test: sign-off: .*/)).toBe(
    'ui: test: sign-off: A badge was read into Supervisor approval: press Approve and close. | Badge of Orvi (cashier) | field "0492B6DA" | open tills 1',
  );
  lane.shot("window-close-approval-badge-read-1366.png");
  lane.x("key", "Pause");
  expect(await line(/ui: test: z report shown.*/)).toBe("ui: test: z report shown, counted 20000, approved by emp-orvi");
  expect(lane.log()).not.toMatch(/\[ERROR\]/);
}

/** How often the reader walk runs, each time in a new window, while the step that failed it had its stalled burst reach the page stamped past a reader's pause. */
const READER_WALK_ROUNDS = 3;

test("in the window, a reader's bursts on the open-shift screen, the cash step, Payment result unknown, a refund's deduction, a movement's amount and the close count enter, press and park nothing and say what was read; typing by hand works; a refund approved by badge leaves a settle that waits for its own approval; and another cashier's badge on the close's approval fills it for Approve and close", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-reader-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/readerInWindow.ts"));
  try {
    for (let round = 1; ; round++) {
      const lane = await startScreenWindow({
        width: 1366,
        height: 768,
        args: ["--devtools"],
        env: { POS_DEV_PAGE_SCRIPT: script },
        // The card terminal given up on after 2 s: a lost link leaves a payment unknown, and a refund unsettled, soon.
        beforeStart(dataDir) {
          const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
          writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify({ ...cfg, payments: { ...cfg.payments, cardTimeoutSeconds: 2 } }));
        },
      });
      const walk: ReaderWalk = { readied: "", stalled: new Set() };
      try {
        await readerWalk(lane, walk);
        return;
      } catch (e) {
        // The step that failed, when a loaded machine stretched its stall on the way (the sender or
        // the X server held up) past a reader's longest pause, rightly read the keys as typing: the
        // round proves nothing of the lane, and the walk starts again. A stall stretched on another
        // step says nothing of this failure, and a step whose keys came as sent failed by a fault.
        const failed = walk.readied;
        const stretched = [...lane.log().matchAll(/ui: test: (.+), keys stamped (\d+) ms apart/g)].find(([, step]) => step === failed);
        if (!walk.stalled.has(failed) || !stretched || round === READER_WALK_ROUNDS) throw e;
        console.warn(`the reader walk starts again: its step "${failed}" failed with its keys stamped ${stretched[2]} ms apart`);
      } finally {
        await lane.stop();
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  // A walk of a dozen steps through a real window: 135 s with three test runs at once, and past
  // 300 s where it started among the first files of all three.
}, paced(READER_WALK_ROUNDS * 600000));
