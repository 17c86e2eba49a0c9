// Starts of the real lane in Chromium that end somewhere else than a plain sign-in: a refused
// configuration, a restart in the middle of a sale, an idle lock.
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  chownSync,
  closeSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { killed } from "./support/lanePages";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";
import { sendBurst } from "./support/wedgeBurst";

/**
 * How long a start may take to show its first screen: a first start seeds the demo lane, which took
 * most of a minute with eight copies of the tests at once.
 */
const BOOTED = { timeout: 90_000 };

let browser: Browser;
let hosts: RunningHost[] = [];
const homes: string[] = [];

beforeAll(async () => {
  browser = await launchChromium();
});
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});
afterAll(async () => {
  await browser?.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

/**
 * The page as far as its address is taken: each test then waits for the screen it expects, within
 * BOOTED. Loading the page's script may take longer than a navigation's own limit on a busy machine.
 */
const LOADING = { waitUntil: "commit" } as const;

async function open(host: RunningHost): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(`${host.base}/?token=${host.token}`, LOADING);
  return page;
}
async function start(home?: string) {
  const host = await startHost(home ? { home } : {});
  hosts.push(host);
  return host;
}
async function pad(page: Page, digits: string, enter: string, on = page.getByRole("dialog").last()) {
  for (const d of digits) await on.getByRole("button", { name: d, exact: true }).click();
  await on.getByRole("button", { name: enter, exact: true }).click();
}
const signedIn = async (page: Page) => {
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  await pad(page, "101", "Next");
  await pad(page, "7639", "Sign in");
};
const withConfig = async (host: RunningHost, change: (cfg: Record<string, any>) => void) => {
  const page = await open(host);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
  change(cfg);
  host.writeConfig(cfg);
  await page.reload(LOADING);
  return page;
};

test("live mode with the card terminal on stops at the failure screen with the refusal and the log file", async () => {
  const host = await start();
  const page = await withConfig(host, (cfg) => void (cfg.mode = "live"));
  const screen = page.locator(".boot-error");
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await screen.locator("p").first().textContent()).toMatch(/^Live mode needs a real connector for GRA E-VAT, Card terminal, Mobile Money prompts/);
  expect(await screen.locator(".log-hint code").textContent()).toBe(host.logFile);
  expect(await page.locator(".tools-toggle").count()).toBe(0);
  await page.screenshot({ path: new URL("../../build/screenshots/boot-failure-1366.png", import.meta.url).pathname });
  // The cause alone on the ERROR line; the script's stack on a line of its own.
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\[ERROR\] ui: boot failed: Live mode needs a real connector[^\n]*"features"\.\n/);
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\n\S+ \S+ \[INFO\] ui: boot failed, the script's stack: \S/);
});

test("a configuration file that lost its badge key stops at the failure screen; the file is left as it was", async () => {
  const host = await start();
  const page = await open(host);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  const file = join(host.dataDir, "lane.config.json");
  const rest = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
  delete rest.badgeKey;
  writeFileSync(file, JSON.stringify(rest));
  await page.reload(LOADING);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await page.locator(".boot-error p").first().textContent()).toBe(
    'lane.config.json has no "badgeKey", so badges cannot be checked. Put back this lane\'s saved lane.config.json, ' +
      'or set a new "badgeKey" of 64 hexadecimal digits and enrol the badges again.',
  );
  expect(JSON.parse(readFileSync(file, "utf8"))).toEqual(rest);
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\[ERROR\] ui: boot failed: lane.config.json has no "badgeKey"/);
});

// The store's own file put in a demo lane's folder, with the demo lane's badge key or without one
// (the store's file as it wrote it): a live start is refused naming the folder, and nothing of the
// lane changes, until the demo lane is moved aside for the store's own.
const STORES_OWN = { mode: "live", features: { evat: false, card: false, momo: false }, seedPins: { "101": "50913", "102": "61824", "900": "72935", "999": "83046" } };

/** What a live start of the demo lane in `dir` says, with a badge key in the file and without one. */
function demoLaneRefusals(dir: string) {
  const moveAside = `stop the lane, move the folder aside and make it again holding only the store's lane.config.json (mv ${dir} ${dir}.demo; mkdir -m 700 ${dir}; cp ${dir}.demo/lane.config.json ${dir}/), then start the lane: its first start makes the store's live lane.`;
  const holds = `${dir} holds a demo lane: the demo products, and demo employees whose PINs and badges the README prints. A demo lane never turns live. For the store's own lane, ${moveAside}`;
  return {
    withKey: `lane.config.json asks for a live lane, but ${holds} To keep the demo lane, set "mode" to "demo" in lane.config.json.`,
    withoutKey: `lane.config.json has no "badgeKey", so it is not the file this lane was made with, and it asks for a live lane, but ${holds} To keep the demo lane, put back its own lane.config.json.`,
  };
}

test("a demo lane's folder given a live lane.config.json is refused naming the folder, and nothing is written", async () => {
  const host = await start();
  const page = await open(host);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  const demo = JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")) as Record<string, unknown>;
  const lane = () => host.call("/api/db/query", { sql: "SELECT (SELECT COUNT(*) FROM audit_log) AS audit, (SELECT group_concat(pin_hash) FROM employee) AS pins, (SELECT mode FROM lane_origin) AS made", params: [] });
  const before = await lane();
  const says = demoLaneRefusals(host.dataDir);
  expect(await refusedStart(page, host, JSON.stringify({ ...demo, ...STORES_OWN }, null, 2))).toBe(says.withKey);
  expect(await refusedStart(page, host, JSON.stringify(STORES_OWN, null, 2))).toBe(says.withoutKey);
  await page.screenshot({ path: new URL("../../build/screenshots/boot-demo-lane-going-live-1366.png", import.meta.url).pathname });
  expect(await lane()).toEqual(before);
  expect(before).toEqual([expect.objectContaining({ made: "demo" })]);
});

/** A lane made by a first start in a home of its own, its pages never loaded, and stopped. */
async function laneMade(prefix: string) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  homes.push(home);
  const made = await start(home);
  await made.stop();
  hosts = hosts.filter((h) => h !== made);
  return { home, made };
}

// A demo lane's first start, whose pages never loaded, made the lane all the same: the store's file
// put in its place is refused as on a demo lane that ran, also once it is given a badge key.
test("a demo lane whose pages never loaded, given the store's file, is refused as a demo lane, and stays one", async () => {
  const { home, made } = await laneMade("pos-never-loaded-");
  writeFileSync(join(made.dataDir, "lane.config.json"), JSON.stringify(STORES_OWN, null, 2));
  const host = await start(home);
  const page = await open(host);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  const says = demoLaneRefusals(host.dataDir);
  expect(await page.locator(".boot-error p").first().textContent()).toBe(says.withoutKey);
  await page.screenshot({ path: new URL("../../build/screenshots/boot-never-loaded-demo-lane-going-live-1366.png", import.meta.url).pathname });
  expect(await refusedStart(page, host, JSON.stringify({ ...STORES_OWN, badgeKey: "ab".repeat(32) }, null, 2))).toBe(says.withKey);
  const lane = await host.call("/api/db/query", { sql: "SELECT (SELECT COUNT(*) FROM employee) AS staff, (SELECT mode FROM lane_origin) AS made", params: [] });
  expect(lane).toEqual([{ staff: 0, made: "demo" }]);
});

/** Starts the page on lane.config.json holding `text`: the failure screen's text, said in the log too; the file is left as it was. */
async function refusedStart(page: Page, host: RunningHost, text: string): Promise<string> {
  const file = join(host.dataDir, "lane.config.json");
  writeFileSync(file, text);
  await page.reload(LOADING);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  const shown = (await page.locator(".boot-error p").first().textContent()) ?? "";
  await expect.poll(() => readFileSync(host.logFile, "utf8"), { timeout: 15000 }).toContain(`[ERROR] ui: boot failed: ${shown}`);
  expect(readFileSync(file, "utf8"), shown).toBe(text);
  return shown;
}

// Texts beyond their lengths or holding control characters, and an idle lock under a minute, stop
// a first start (below); a lane made with them runs (laneMadeBefore.test.ts).
test("each setting of the wrong form stops the start naming the key, what it holds and the form it needs; the file is left as it was", async () => {
  const host = await start();
  const page = await open(host);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  const good = JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")) as Record<string, any>;
  const cases: Array<[string, (cfg: Record<string, any>) => void, string]> = [
    ["badgeKey", (c) => void (c.badgeKey = "zz".repeat(32)), "64 hexadecimal digits"],
    ["badgeKey", (c) => void (c.badgeKey = "ab"), "64 hexadecimal digits"],
    ["features.card", (c) => void (c.features.card = "no"), "true or false"],
    ["laneNumber", (c) => void (c.laneNumber = "one"), "a whole number from 1"],
    ["mode", (c) => void (c.mode = "LIVE"), '"demo", "training" or "live"'],
    ["terminalCode", (c) => void (c.terminalCode = 5), "a text of at most 8 characters, without control characters"],
    ["receiptPrefix", (c) => void (c.receiptPrefix = null), "a text of at most 6 characters, without control characters"],
    ["timezone", (c) => void (c.timezone = "Mars/Olympus"), 'a time zone name such as "Africa/Accra"'],
    ["payments.cardTimeoutSeconds", (c) => void (c.payments.cardTimeoutSeconds = "abc"), "a number above 0, at most 2,147,483"],
    ["storeAddress", (c) => void (c.storeAddress = "Tamarind Close, Osu"), "a list of at most 4 texts of at most 48 characters, without control characters"],
    ["hardware.printer", (c) => void (c.hardware.printer = "tcp"), "a JSON object"],
  ];
  for (const [key, change, needs] of cases) {
    const cfg = structuredClone(good);
    change(cfg);
    const shown = await refusedStart(page, host, JSON.stringify(cfg, null, 2));
    expect(shown, key).toMatch(new RegExp(`^lane\\.config\\.json has settings the lane cannot run with: "${key.replace(/\./g, "\\.")}" holds .+, where it needs `));
    expect(shown, key).toContain(`, where it needs ${needs}. Correct lane.config.json with the lane stopped`);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/boot-wrong-setting-1366.png", import.meta.url).pathname });
});

test("a time-out beyond what the lane's timers hold, a number it cannot hold as written, or a key given twice stops the start naming the key", async () => {
  const host = await start();
  const page = await open(host);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  const good = readFileSync(join(host.dataDir, "lane.config.json"), "utf8");
  const cases: Array<[string, string, string]> = [
    ['"cardTimeoutSeconds": 120', '"cardTimeoutSeconds": 3000000', '"payments.cardTimeoutSeconds" holds 3000000, where it needs a number above 0, at most 2,147,483'],
    ['"cardTimeoutSeconds": 120', '"cardTimeoutSeconds": 1e23', '"payments.cardTimeoutSeconds" holds 1e23, where it needs a number above 0, at most 2,147,483'],
    ['"laneNumber": 1', '"laneNumber": 9007199254740993', '"laneNumber" holds 9007199254740993, a number the lane cannot hold exactly'],
    ['"restockingFeePercent": 0', '"restockingFeePercent": 30', '"refunds.restockingFeePercent" holds 30, where it needs a number from 0 to 25'],
    // The host connects only to a port in digits alone.
    ['"type": "none"', '"type": "tcp", "host": "127.0.0.1", "port": 9100.0', '"hardware.printer.port" holds 9100.0, where it needs a whole number from 1 to 65535, in digits alone'],
    ['"type": "simulated"', '"type": "simulated", "host": "127.0.0.1", "port": 91e2', '"hardware.scale.port" holds 91e2, where it needs a whole number from 1 to 65535, in digits alone'],
    [
      '"storeCode": "OSU"',
      `"storeCode": "OSU", "notes": "${"x".repeat(60 << 20)}"`,
      "bytes long, more than the 1,048,576 bytes the lane reads: a lane's settings take a few thousand.",
    ],
    [
      '"receiptPrefix": "L01"',
      '"receiptPrefix": "L01", "receiptPrefix": "ZZ9"',
      `lane.config.json in ${host.dataDir} gives "receiptPrefix" twice, so the lane cannot tell which is meant. Correct lane.config.json with the lane stopped`,
    ],
  ];
  for (const [stored, written, said] of cases) {
    expect(good, stored).toContain(stored);
    expect(await refusedStart(page, host, good.replace(stored, written))).toContain(said);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/boot-key-twice-1366.png", import.meta.url).pathname });
});

/** A data folder holding only the store's own lane.config.json of `text`, before any first start. */
function storeFolder(text: string): { home: string; dataDir: string; file: string } {
  const home = mkdtempSync(join(tmpdir(), "pos-first-refused-"));
  homes.push(home);
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  mkdirSync(dataDir, { recursive: true });
  const file = join(dataDir, "lane.config.json");
  writeFileSync(file, text);
  return { home, dataDir, file };
}

/**
 * A first start on the store's file refused in `said`, on the start-up screen, as the database's
 * error and in the log; the file is left byte for byte and nothing else is made.
 */
async function refusedFirstStart(home: string, said: string, shot: boolean) {
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const file = join(dataDir, "lane.config.json");
  const text = readFileSync(file);
  const host = await start(home);
  const page = await open(host);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await page.locator(".boot-error p").first().textContent()).toBe(said);
  expect((await host.call<{ dbError: string }>("/api/hal/lane_status")).dbError).toBe(said);
  expect(readFileSync(host.logFile, "utf8")).toContain(`[ERROR] first start: ${said}\n`);
  if (shot) await page.screenshot({ path: new URL("../../build/screenshots/boot-first-start-refused-1366.png", import.meta.url).pathname });
  await page.close();
  await host.stop();
  hosts = hosts.filter((h) => h !== host);
  expect(readFileSync(file).equals(text), "the store's file as it wrote it").toBe(true);
  expect(readdirSync(dataDir).sort()).toEqual(["lane.config.json", "lane.lock", "logs"]);
}

const settings = (wrong: string) =>
  `lane.config.json has settings the lane cannot run with: ${wrong}. Correct lane.config.json with the lane stopped, then start the lane again.`;

// A store's own first file is judged before the first start writes anything: a refused one leaves
// the folder as the store left it, so the next start is a first start again.
test("a store's first file the lane would refuse is refused at once in the settings' own words, and nothing is written", async () => {
  const cases: Array<[string, string]> = [
    ['{"hardware": {"printer": {"type": "tcp", "host": "127.0.0.1", "port": 9100.0}}}', '"hardware.printer.port" holds 9100.0, where it needs a whole number from 1 to 65535, in digits alone'],
    ['{"hardware": {"scale": {"type": "serial", "host": "127.0.0.1", "port": 91e2}}}', '"hardware.scale.port" holds 91e2, where it needs a whole number from 1 to 65535, in digits alone'],
    ['{"hardware": {"printer": {"type": "tcp", "host": "127.0.0.1", "port": 70000}}}', '"hardware.printer.port" holds 70000, where it needs a whole number from 1 to 65535, in digits alone'],
    // Said escaped: a line separator or a direction control would split or turn round the refusal itself.
    [
      '{"storeName": "Kofi\\u2028Mart", "storeAddress": ["\\u202eusO\\u202c Road"]}',
      '"storeName" holds "Kofi\\u2028Mart", where it needs a text of at most 40 characters, without control characters; ' +
        '"storeAddress" holds ["\\u202eusO\\u202c Road"], where it needs a list of at most 4 texts of at most 48 characters, without control characters',
    ],
    [
      '{"storeName": "Kofi\\u0000Mart", "receiptPrefix": "KSI-L02", "ui": {"idleLockMinutes": 0.0001}}',
      '"storeName" holds "Kofi\\u0000Mart", where it needs a text of at most 40 characters, without control characters; ' +
        '"receiptPrefix" holds "KSI-L02", where it needs a text of at most 6 characters, without control characters; ' +
        '"ui.idleLockMinutes" holds 0.0001, where it needs a number from 1 to 35,791',
    ],
  ];
  const { home, dataDir, file } = storeFolder("");
  const big = `{"notes": "${"x".repeat(60 << 20)}"}`;
  for (const [text, said] of [
    ...cases.map(([text, wrong]) => [text, settings(wrong!)]),
    [big, `lane.config.json in ${dataDir} is 62,914,573 bytes long, more than the 1,048,576 bytes the lane reads: a lane's settings take a few thousand. Correct lane.config.json with the lane stopped, then start the lane again.`],
    [
      '{"receiptPrefix": "L01", "receiptPrefix": "ZZ9"}',
      `lane.config.json in ${dataDir} gives "receiptPrefix" twice, so the lane cannot tell which is meant. Correct lane.config.json with the lane stopped, then start the lane again.`,
    ],
  ] as Array<[string, string]>) {
    writeFileSync(file, text);
    await refusedFirstStart(home, said, text !== big);
  }

  // Put right, with a badge key left null, the store's file starts: a key and an id take the
  // null's place and the file's head, and every other byte stays as the store wrote it.
  // A key the lane does not read is kept, and named.
  const own = '{\n  "storeName": "Kofi Mart",\n  "badgeKey": null,\n  "notes": 9007199254740993\n}\n';
  writeFileSync(file, own);
  const host = await start(home);
  const page = await open(host);
  await signedIn(page);
  expect(readFileSync(file, "utf8")).toMatch(
    /^\{\n {2}"laneId": "[0-9a-f]{16}",\n {2}"storeName": "Kofi Mart",\n {2}"badgeKey": "[0-9a-f]{64}",\n {2}"notes": 9007199254740993\n\}\n$/,
  );
  expect(readFileSync(host.logFile, "utf8").match(/\[WARN\] lane\.config\.json: .*/g)).toEqual(["[WARN] lane.config.json: notes is not a setting the lane reads"]);
});

// Every check that can refuse a first start runs before it writes: a seed PIN the page refuses,
// a live lane with its integrations on. A file that holds no settings, or is not JSON, is the
// store's own all the same: refused, named, and never replaced by the defaults.
const STORE_CORRECTS =
  "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo lane with the defaults), then start the lane again.";
test.each([
  ["a seed PIN of another form", '{"seedPins": {"999": "12"}}', () => settings('"seedPins": the PIN of 999 must be 4 to 8 digits')],
  [
    "a live lane without the store's own PINs",
    '{"mode": "live", "features": {"evat": false, "card": false, "momo": false}, "seedPins": {"101": "50913"}}',
    () => settings(`"seedPins" has no PIN for 102, 900 and 999, where a live lane's first start needs the store's own PIN for each of 101, 102, 900 and 999`),
  ],
  [
    "a live lane whose PINs are another's demo PIN, one repeated digit and a sequence",
    '{"mode": "live", "features": {"evat": false, "card": false, "momo": false}, "seedPins": {"101": "8537", "102": "1111", "900": "3456789", "999": "83046"}}',
    () =>
      settings(
        `"seedPins": the PIN of 101 is the demo PIN of 102, printed in the README, where a live lane needs the store's own; ` +
          '"seedPins": the PIN of 102: PIN cannot be one repeated digit; "seedPins": the PIN of 900: PIN cannot be a sequence',
      ),
  ],
  [
    "live mode with the integrations on",
    '{"mode": "live"}',
    () =>
      'Live mode needs a real connector for GRA E-VAT, Card terminal, Mobile Money prompts, which this build does not include yet. Turn them off to use live mode. Set "mode" to "training" in lane.config.json, or switch the integrations off in "features".',
  ],
  ["a list", "[1,2,3]", (dir: string) => `lane.config.json in ${dir} does not hold a JSON object, and a store's own lane.config.json holds the lane's settings as one JSON object. ${STORE_CORRECTS}`],
  ["null", "null", (dir: string) => `lane.config.json in ${dir} holds null, and a store's own lane.config.json holds the lane's settings as one JSON object. ${STORE_CORRECTS}`],
  ["blank", "\r\n", (dir: string) => `lane.config.json in ${dir} is empty, and a store's own lane.config.json holds the lane's settings as one JSON object. ${STORE_CORRECTS}`],
  [
    "a comment",
    '{\n  "storeName": "Kofi Mart", // our own name\n  "laneNumber": 2\n}\n',
    (dir: string) => `lane.config.json in ${dir} is not valid JSON: line 2, column 29 has "/", where JSON allows no comments. ${STORE_CORRECTS}`,
  ],
])("a store's first file with %s is refused saying what to correct, and left byte for byte with no lane made", async (_, text, said) => {
  const { home, dataDir } = storeFolder(text);
  await refusedFirstStart(home, said(dataDir), false);
});

/** Puts at `file` something that is not a file: a pipe, a link to an endless device, a folder, a socket. */
const notFiles: Array<[string, (file: string) => void]> = [
  ["a named pipe (FIFO)", (file) => void execFileSync("mkfifo", [file])],
  ["a link to /dev/zero, a character device", (file) => symlinkSync("/dev/zero", file)],
  ["a folder", (file) => mkdirSync(file)],
  [
    "a socket",
    // Bound by its name within its folder: the file's whole path is longer than a socket's name may be.
    (file) => void execFileSync("python3", ["-c", "import socket; socket.socket(socket.AF_UNIX).bind('lane.config.json')"], { cwd: dirname(file) }),
  ],
];

// Read, a pipe held the start for ever (and the stop with it), a link to /dev/zero filled memory:
// only a file is read, at a first start and at any later one, and a stop ends the lane.
test.each(notFiles)("lane.config.json as %s is refused naming it, at a first start and at a later one, and a stop ends the lane", async (what, make) => {
  const home = mkdtempSync(join(tmpdir(), "pos-not-a-file-"));
  homes.push(home);
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const file = join(dataDir, "lane.config.json");
  mkdirSync(dataDir, { recursive: true });
  const said = (advice: string) => `lane.config.json in ${dataDir} is ${what}, not a file, so the lane does not read it. ${advice}`;
  const stopped = async (host: RunningHost) => {
    await host.stop();
    hosts = hosts.filter((h) => h !== host);
    expect([host.process.exitCode, host.process.signalCode]).toEqual([0, null]);
  };

  make(file);
  const first = await start(home);
  const firstRefusal = said(
    "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo lane with the defaults), then start the lane again.",
  );
  expect((await first.call<{ dbError: string }>("/api/hal/lane_status")).dbError).toBe(firstRefusal);
  const page = await open(first);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await page.locator(".boot-error p").first().textContent()).toBe(firstRefusal);
  await page.close();
  await stopped(first);
  expect(readdirSync(dataDir).sort()).toEqual(["lane.config.json", "lane.lock", "logs"]);

  // The lane made, then its file put out of reach.
  rmSync(file, { recursive: true });
  const made = await start(home);
  await stopped(made);
  rmSync(file);
  make(file);
  const later = await start(home);
  await expect(later.call("/api/hal/lane_config_text")).rejects.toBe(
    said("Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane again."),
  );
  await stopped(later);
});

const RESTORE = "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane again.";

// A link where the file goes that leads nowhere (a share not mounted yet) was taken for a missing
// file: the defaults replaced the link, and a demo lane with the public PINs took the store's place.
const brokenLinks: Array<[string, (file: string, dataDir: string) => string]> = [
  [
    "a link to a file that does not exist",
    (file, dataDir) => {
      symlinkSync(join(dataDir, "../share/lane.config.json"), file);
      return `a link to ${join(dataDir, "../share/lane.config.json")}, which does not exist`;
    },
  ],
  [
    "a link that leads to itself",
    (file) => {
      symlinkSync("lane.config.json", file);
      return `a link to ${file}, whose links go round in a loop`;
    },
  ],
];

test.each(brokenLinks)("lane.config.json as %s is refused naming it, at a first start and at a later one, and the link stays", async (_, make) => {
  const home = mkdtempSync(join(tmpdir(), "pos-broken-link-"));
  homes.push(home);
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const file = join(dataDir, "lane.config.json");
  mkdirSync(dataDir, { recursive: true });
  const is = make(file, dataDir);
  const link = readlinkSync(file);
  const said = (advice: string) => `lane.config.json in ${dataDir} is ${is}, so the lane does not read it. ${advice}`;

  const first = await start(home);
  const firstRefusal = said(STORE_CORRECTS);
  expect(await first.call<{ dbError: string; settingsRefused: boolean }>("/api/hal/lane_status")).toMatchObject({
    dbError: firstRefusal,
    settingsRefused: true,
  });
  const page = await open(first);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await page.locator(".boot-error p").first().textContent()).toBe(firstRefusal);
  await page.close();
  await first.stop();
  hosts = hosts.filter((h) => h !== first);
  expect(readlinkSync(file)).toBe(link);
  expect(readdirSync(dataDir).sort()).toEqual(["lane.config.json", "lane.lock", "logs"]);

  // The lane made, then its file a link again.
  rmSync(file);
  const made = await start(home);
  await made.stop();
  hosts = hosts.filter((h) => h !== made);
  rmSync(file);
  make(file, dataDir);
  const later = await start(home);
  await expect(later.call("/api/hal/lane_config_text")).rejects.toBe(said(RESTORE));
  await expect(later.call("/api/hal/lane_config_save", { config: { storeName: "Kofi Mart" } })).rejects.toBe(said(RESTORE));
  expect(readlinkSync(file)).toBe(link);
});

test("lane.config.json that the lane's user may not read is refused naming it, at a first start and at a later one", async ({ skip }) => {
  if (process.getuid?.() !== 0) skip("a file that root may not read needs the host started as another user, which needs root");
  const uid = 54321;
  const home = folderForAnotherUser("pos-unreadable-");
  homes.push(home);
  chmodSync(home, 0o777);
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const file = join(dataDir, "lane.config.json");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  for (const dir of [".local", ".local/share", ".local/share/com.varnetica.pos"]) chownSync(join(home, dir), uid, uid);
  writeFileSync(file, '{"storeName": "Kofi Mart"}', { mode: 0o000 });
  chownSync(file, uid, uid);
  const said = (advice: string) => `lane.config.json in ${dataDir} cannot be read by the user the lane runs as (Permission denied (os error 13)). ${advice}`;
  const startAs = async () => {
    const host = await startHost({ home, uid });
    hosts.push(host);
    return host;
  };

  const first = await startAs();
  expect((await first.call<{ dbError: string }>("/api/hal/lane_status")).dbError).toBe(said(STORE_CORRECTS));
  await first.stop();
  expect(readdirSync(dataDir).sort()).toEqual(["lane.config.json", "lane.lock", "logs"]);

  chmodSync(file, 0o600);
  const made = await startAs();
  expect((await made.call<{ dbError: string | null }>("/api/hal/lane_status")).dbError).toBeNull();
  await made.stop();
  chmodSync(file, 0o000);
  const later = await startAs();
  await expect(later.call("/api/hal/lane_config_text")).rejects.toBe(said(RESTORE));
});

// The start's refusal stays with the host, which reads the file as it starts. The screen looks at
// the file again by itself while someone edits it: each save's fault in its own words, then, once
// it reads well, that the lane is to start again, naming no database; nobody presses "Try again".
test("a first start refused for a trailing comma follows the file's edits by itself, then says to start the lane again", async () => {
  const { home, file } = storeFolder('{\n  "storeName": "Kofi Mart",\n}\n');
  const host = await start(home);
  const page = await open(host);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  const said = () => page.locator(".boot-error p").first().textContent();
  expect(await said()).toMatch(/^lane\.config\.json in .* is not valid JSON: line 3, column 1 has "}"/);
  writeFileSync(file, '{\n  "storeName": "Kofi Mart",\n  "mode": "LIVE"\n}\n');
  await expect.poll(said, BOOTED).toMatch(/"mode"/);
  writeFileSync(file, '{\n  "storeName": "Kofi Mart"\n}\n');
  await expect
    .poll(said, BOOTED)
    .toBe("lane.config.json was refused when the lane started, and reads well now: stop the lane and start it again to use it.");
  await page.screenshot({ path: new URL("../../build/screenshots/boot-settings-put-right-1366.png", import.meta.url).pathname });
  await page.close();
  await host.stop();
  hosts = hosts.filter((h) => h !== host);

  const again = await start(home);
  const started = await open(again);
  await signedIn(started);
  expect(JSON.parse(readFileSync(file, "utf8")).storeName).toBe("Kofi Mart");
});

// A folder where the first start writes the new settings stands for a read-only share or a full
// disk. The screen said the settings, refused, read well now and wanted a restart, which failed
// the same way; the log named the data folder for a write that failed on another name.
test.each([
  ["no file of the store's", null],
  ["the store's own file", '{\n  "storeName": "Kofi Mart"\n}\n'],
])("a first start on %s whose settings cannot be written says which write failed and where, again at a restart", async (_, text) => {
  const { home, dataDir, file } = storeFolder(text ?? "");
  if (text === null) rmSync(file);
  mkdirSync(join(dataDir, "lane.config.json.tmp"));
  const said =
    `lane.config.json could not be written: ${dataDir}/lane.config.json.tmp could not be written (Is a directory (os error 21)). ` +
    "The first start made nothing else: start the lane again once the file can be written there.";
  for (const restart of [false, true]) {
    const host = await start(home);
    expect(await host.call("/api/hal/lane_status")).toMatchObject({ dbError: said, settingsRefused: false });
    expect(readFileSync(host.logFile, "utf8")).toContain(`[ERROR] first start: ${said}\n`);
    const page = await open(host);
    await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
    expect(await page.locator(".boot-error p").first().textContent(), restart ? "at the restart" : "at the start").toBe(
      `The till database could not be opened: ${said}`,
    );
    if (text && !restart) await page.screenshot({ path: new URL("../../build/screenshots/boot-settings-not-written-1366.png", import.meta.url).pathname });
    await page.close();
    await host.stop();
    hosts = hosts.filter((h) => h !== host);
  }
  expect(readdirSync(dataDir).sort()).toEqual([...(text ? ["lane.config.json"] : []), "lane.config.json.tmp", "lane.lock", "logs"]);
  if (text) expect(readFileSync(file, "utf8")).toBe(text);
});

// Nobody may open a page for a while after a start: a refused file was said only once one did,
// and lane_status had it as not refused. Put right, the lane goes on without a restart.
test("a later start on a refused lane.config.json says so in the log as it starts; put right, Try again goes on", async () => {
  const { home, made } = await laneMade("pos-later-refused-");
  const stored = readFileSync(join(made.dataDir, "lane.config.json"), "utf8");
  writeFileSync(join(made.dataDir, "lane.config.json"), stored.replace(/\n\}$/, ",\n}"));
  const said = new RegExp(`^lane\\.config\\.json in ${made.dataDir} is not valid JSON: line \\d+, column 1 has "\\}", which JSON does not allow there\\. Put back`);

  const host = await start(home);
  expect(await host.call("/api/hal/lane_status")).toMatchObject({ dbError: null, settingsRefused: true });
  const logged = readFileSync(host.logFile, "utf8").split("\n").filter((line) => line.includes("[ERROR] settings: "));
  expect(logged).toHaveLength(1);
  expect(logged[0]!.replace(/^.*\[ERROR\] settings: /, "")).toMatch(said);
  const page = await open(host);
  await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  expect(await page.locator(".boot-error p").first().textContent()).toMatch(said);
  writeFileSync(join(made.dataDir, "lane.config.json"), stored);
  await page.getByRole("button", { name: "Try again" }).click();
  await signedIn(page);
});

test("a lane.db with one page damaged on disk stops the start with the damage named, and nothing sells", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-damaged-"));
  homes.push(home);
  const first = await start(home);
  const booted = await open(first);
  await expect.poll(() => booted.getByRole("dialog", { name: "Sign in" }).count(), BOOTED).toBe(1);
  await first.stop();
  await booted.close();
  // One page in the middle of the file, as a failing disk returns it.
  const file = join(first.dataDir, "lane.db");
  const page = Math.floor(statSync(file).size / 4096 / 2);
  const fd = openSync(file, "r+");
  writeSync(fd, Buffer.alloc(64, 0x5a), 0, 64, page * 4096 + 200);
  closeSync(fd);

  const second = await start(home);
  const shown = await open(second);
  await expect.poll(() => shown.getByRole("heading", { name: "The till could not start" }).count(), BOOTED).toBe(1);
  const damage = /^lane\.db is damaged \(.+\): the lane cannot sell until lane\.db is restored from a backup$/;
  const status = await second.call<{ dbError: string }>("/api/hal/lane_status");
  expect(status.dbError).toMatch(damage);
  expect(await shown.locator(".boot-error p").first().textContent()).toBe(`The till database could not be opened: ${status.dbError}`);
  expect(await shown.getByRole("dialog", { name: "Sign in" }).count()).toBe(0);
  await expect(second.call("/api/db/query", { sql: "SELECT 1", params: [] })).rejects.toBe(`database not available: ${status.dbError}`);
  await shown.screenshot({ path: new URL("../../build/screenshots/boot-damaged-db-1366.png", import.meta.url).pathname });
});

/** A lane in a home of its own, its page with Sefi at the till, ready to sell. */
async function tillOpen(prefix: string) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  homes.push(home);
  const host = await start(home);
  const page = await open(host);
  await signedIn(page);
  await page.getByRole("button", { name: /^Open shift with / }).click();
  await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
  return { home, host, page };
}

test("a lane killed in the middle of a sale logs the recovery, and the first cashier to sign in gets the sale back", async () => {
  const { home, host: first, page } = await tillOpen("pos-restart-");
  await page.evaluate(sendBurst, demoEan13(0));
  await expect.poll(() => page.locator(".ledger-row").count()).toBe(1);
  // The checkpoint is written behind the screen; give it its moment, then cut the power.
  await expect
    .poll(async () => (await first.call<unknown[]>("/api/db/query", { sql: "SELECT 1 FROM cart_checkpoint", params: [] })).length)
    .toBe(1);
  await killed(first);
  await page.close();

  const second = await start(home);
  const again = await open(second);
  await signedIn(again);
  await expect.poll(() => again.locator(".ledger-row").count(), { timeout: 15000 }).toBe(1);
  expect(readFileSync(second.logFile, "utf8")).toMatch(/\[WARN\] ui: boot: The sale in progress was restored after a restart/);
});

// A power cut after the Z close was stored and before the page showed it: the next shift's screen
// names the Z report that closed the shift and shows it on request, in Chromium and in the window;
// a Z report this page showed itself is not named again.
test("a lane killed after a Z close was stored, before its report showed, names that Z report at the next open shift and shows it", async () => {
  const { home, host: first, page } = await tillOpen("pos-killed-after-z-");
  // The close reaches the lane and is stored; its answer never reaches the page.
  let stored = () => {};
  const closeStored = new Promise<void>((r) => (stored = r));
  await page.route("**/api/db/batch", async (route) => {
    if (!(route.request().postData() ?? "").includes("z_report_no = ?")) return route.continue();
    await route.fetch();
    stored();
  });
  await closeShortDrawer(page);
  await closeStored;
  await killed(first);
  await page.close();
  hosts = hosts.filter((h) => h !== first);
  const said = /^The last shift on this till was closed with Z report No\. 00001 \(\d{4}-\d\d-\d\d\)\. See it with "Show Z report"\.$/;

  const dir = mkdtempSync(join(tmpdir(), "pos-z-notice-script-"));
  homes.push(dir);
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/zNoticeInWindow.ts"));
  const screen = await startScreenWindow({ home, width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    const shot = (step: string) => screen.shotAtStep(step, `window-killed-after-z-${step}-1366.png`);
    expect(await shot("open-shift")).toMatch(said);
    expect(await shot("z-report")).toMatch(/^Z report No\. 00001 · \d{4}-\d\d-\d\d \| focus Back$/);
    await expect.poll(screen.log, { timeout: paced(60000), interval: 250 }).toContain("ui: test: back at the open-shift screen");
    expect(screen.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await screen.stop();
  }

  const second = await start(home);
  const again = await open(second);
  await signedIn(again);
  const card = again.getByRole("dialog", { name: "Open shift" });
  await expect.poll(() => textNow(card.getByRole("status")), BOOTED).toMatch(said);
  await again.screenshot({ path: new URL("../../build/screenshots/open-shift-after-killed-z-1366.png", import.meta.url).pathname });
  // By the keyboard: the press that opens the report is not the report's, and the next one goes back.
  await card.getByRole("button", { name: "Show Z report" }).focus();
  await again.keyboard.press("Enter");
  const report = again.getByRole("dialog", { name: "Z report" });
  await expect.poll(() => textNow(report.locator("h3"))).toMatch(/^Z report No\. 00001 · /);
  expect(await report.getByText("Counted").count()).toBe(1);
  await again.screenshot({ path: new URL("../../build/screenshots/z-report-after-killed-z-1366.png", import.meta.url).pathname });
  await again.keyboard.press("Enter");
  await expect.poll(() => report.count()).toBe(0);

  // A shift opened and closed on this page: its Z report showed, and the next open shift names none.
  await card.getByRole("button", { name: /^Open shift with / }).click();
  await expect.poll(() => again.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
  await closeShortDrawer(again);
  const menu = again.getByRole("dialog", { name: "Shift menu" });
  await expect.poll(() => textNow(menu.locator(".report h3")), { timeout: 15000 }).toMatch(/^Z report No\. 00002 · /);
  await menu.getByRole("button", { name: "Done" }).click();
  await expect.poll(() => card.getByRole("button", { name: /^Open shift with / }).count()).toBe(1);
  expect(await card.getByRole("status").count()).toBe(0);
}, paced(300000));

/** The shift closed on a count of nothing, which a supervisor signs off. */
async function closeShortDrawer(page: Page) {
  await page.keyboard.press("F10");
  const menu = page.getByRole("dialog", { name: "Shift menu" });
  await menu.getByRole("button", { name: /^Close shift/ }).click();
  await menu.getByRole("button", { name: /^Submit count/ }).click();
  await expect.poll(() => textNow(menu.getByRole("heading"))).toBe("Count differs from expected");
  await menu.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
  await menu.getByRole("button", { name: "Approve and close" }).click();
}

test("an idle lane locks; the same cashier's PIN unlocks it with the sale as it was", async () => {
  const host = await start();
  const page = await withConfig(host, (cfg) => void (cfg.ui.idleLockMinutes = 1));
  // The page's clock is the test's: the minute without input passes at its word.
  await page.clock.install();
  await page.reload(LOADING);
  await signedIn(page);
  await page.getByRole("button", { name: /^Open shift with / }).click();
  await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
  await page.clock.fastForward(65_000);
  await expect.poll(() => page.getByRole("dialog", { name: "Screen locked" }).count(), { timeout: 20000 }).toBe(1);
  expect(await page.getByText("Sefi's till. Enter your PIN to continue. The sale in progress is kept.").count()).toBe(1);
  await page.screenshot({ path: new URL("../../build/screenshots/locked-1366.png", import.meta.url).pathname });
  await pad(page, "1111", "Unlock");
  await expect.poll(() => textNow(page.getByRole("alert"))).toBe("Wrong PIN");
  await pad(page, "7639", "Unlock");
  await expect.poll(() => page.getByRole("dialog", { name: "Screen locked" }).count()).toBe(0);
  expect(await page.getByText("Ready for the next customer").count()).toBe(1);
});
