import { expect, test } from "vitest";
import { Subscribers } from "../devices/subscribers";
import type { PrintFailure, PrintResult } from "../host/printResult";
import { deviceLines } from "./deviceLog";
import { PrinterHealth } from "./printerHealth";

/** A printer's link as its reconnecting transport tells it, played by the test. */
function link() {
  const status = new Subscribers<[boolean]>();
  const close = new Subscribers<[string]>();
  const failedOpen = new Subscribers<[unknown]>();
  const l = {
    isOpen: false,
    onStatus: (fn: (up: boolean) => void) => status.add(fn),
    onClose: (fn: (reason: string) => void) => close.add(fn),
    onFailedOpen: (fn: (error: unknown) => void) => failedOpen.add(fn),
    up() {
      l.isOpen = true;
      status.emit(true);
    },
    drop(reason = "Connection reset by peer (os error 104)") {
      l.isOpen = false;
      status.emit(false);
      close.emit(reason);
    },
    refuse() {
      failedOpen.emit(new Error("connect 10.0.0.9:9100: Connection refused (os error 111)"));
    },
  };
  return l;
}

/** The lane's questions to the printer, each answered by the test: a refusal or null, or silence. */
function questions() {
  const waiting: Array<{ answer: (refusal: PrintFailure | null) => void; silent: () => void }> = [];
  const ask = () =>
    new Promise<PrintFailure | null>((answer, fail) => waiting.push({ answer, silent: () => fail(new Error("read 1B on printer timed out after 800 ms")) }));
  return { ask, waiting };
}

/** Timers the test runs by hand: the waits asked for, in order, and the one due next. */
function timers() {
  const waits: number[] = [];
  const due: Array<() => void> = [];
  const after = (ms: number, fn: () => void) => {
    waits.push(ms);
    due.push(fn);
    return () => void due.splice(due.indexOf(fn), 1);
  };
  return { after, waits, due, next: () => due.shift()!() };
}

function healthOf(l: ReturnType<typeof link>, ask: (() => Promise<PrintFailure | null>) | null) {
  const lines: string[] = [];
  const clock = timers();
  const health = new PrinterHealth(l, ask, deviceLines("printer at 10.0.0.9:9100", (level, message) => lines.push(`[${level}] ${message}`)), clock.after);
  const seen: string[] = [];
  health.onChange((s) => seen.push(s));
  return { health, lines, seen, clock };
}

/** Lets the health take in an answer. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A link that is up and a printer that answered. */
async function answering() {
  const l = link();
  const q = questions();
  const h = healthOf(l, q.ask);
  l.up();
  q.waiting.shift()!.answer(null);
  await settle();
  return { l, q, ...h };
}

const NO_ANSWER: PrintResult = { ok: false, reason: "no_response" };
const REFUSED: PrintResult = { ok: false, reason: "error" };
const AT = "printer at 10.0.0.9:9100";

test.each<[string, PrintResult[], string]>([
  ["a print that went out", [{ ok: true }], "ok"],
  ["paper out", [{ ok: false, reason: "paper_out" }], "warn"],
  ["cover open", [{ ok: false, reason: "cover_open" }], "warn"],
  ["no answer to the status query", [NO_ANSWER], "down"],
  ["off line", [{ ok: false, reason: "offline" }], "down"],
  ["a write that failed", [{ ok: false, reason: "write_failed" }], "down"],
  ["no answer, then a print that went out", [NO_ANSWER, { ok: true }], "ok"],
])("the chip after %s", async (_, results, state) => {
  const { health } = await answering();
  for (const result of results) expect(health.printed(result)).toBe(result);
  expect(health.state).toBe(state);
});

test.each<[string, PrintFailure | null | "silence", string, string[]]>([
  ["ready", null, "ok", []],
  ["out of paper", "paper_out", "warn", []],
  ["silent", "silence", "down", [`[WARN] ${AT}: not answering (read 1B on printer timed out after 800 ms); the lane keeps asking`]],
])("a link that comes up leaves the chip down until the printer answers the lane's question: %s", async (_, answer, state, lines) => {
  const l = link();
  const q = questions();
  const { health, lines: written, seen } = healthOf(l, q.ask);
  expect(health.state).toBe("down");
  l.up();
  expect(health.state).toBe("down");
  const question = q.waiting.shift()!;
  if (answer === "silence") question.silent();
  else question.answer(answer);
  await settle();
  expect(health.state).toBe(state);
  expect(seen).toEqual(state === "down" ? [] : [state]);
  expect(written).toEqual(lines);
});

test("a printer that takes the connection and stays silent is asked again, less and less often, until it answers", async () => {
  const l = link();
  const q = questions();
  const { health, lines, clock } = healthOf(l, q.ask);
  l.up();
  for (let i = 0; i < 3; i++) {
    q.waiting.shift()!.silent();
    await settle();
    clock.next();
  }
  expect(clock.waits).toEqual([250, 500, 1000]);
  expect(health.state).toBe("down");
  q.waiting.shift()!.answer(null);
  await settle();
  expect(health.state).toBe("ok");
  expect(clock.due).toEqual([]);
  expect(lines).toEqual([`[WARN] ${AT}: not answering (read 1B on printer timed out after 800 ms); the lane keeps asking`, `[INFO] ${AT}: connected`]);
});

test("a print the printer did not answer: the chip is back when it answers the lane's next question, and the log when a print goes out", async () => {
  const { q, health, lines, clock } = await answering();
  health.printed(NO_ANSWER);
  expect(health.state).toBe("down");
  clock.next();
  q.waiting.shift()!.silent();
  await settle();
  clock.next();
  q.waiting.shift()!.answer(null);
  await settle();
  expect(health.state).toBe("ok");
  expect(lines).toEqual([`[WARN] ${AT}: a print failed: Printer not responding`]);
  health.printed({ ok: true });
  expect(lines.slice(1)).toEqual([`[INFO] ${AT}: printing again`]);
});

test("a link lost while a question waits to be asked again: the next link is asked at once", async () => {
  const l = link();
  const q = questions();
  const { clock } = healthOf(l, q.ask);
  l.up();
  q.waiting.shift()!.silent();
  await settle();
  expect(clock.due).toHaveLength(1);
  l.drop();
  expect(clock.due).toEqual([]);
  l.up();
  expect(q.waiting).toHaveLength(1);
});

test("a printer that cannot be asked counts as there when its link comes up", () => {
  const l = link();
  const { health, lines } = healthOf(l, null);
  l.refuse();
  expect(health.state).toBe("down");
  l.up();
  expect(health.state).toBe("ok");
  expect(lines).toEqual([
    `[WARN] ${AT}: not reachable (connect 10.0.0.9:9100: Connection refused (os error 111)); the lane keeps trying`,
    `[INFO] ${AT}: connected`,
  ]);
});

test("a link that is reset as it comes up, again and again: the chip stays down, one line for the outage and one for the failed prints", async () => {
  const { l, q, health, lines, seen } = await answering();
  for (let i = 0; i < 5; i++) {
    l.drop();
    l.up();
    // The question goes out on a link that is gone by the time it is asked.
    l.drop();
    q.waiting.shift()?.silent();
    await settle();
    l.refuse();
    health.printed(i % 2 === 0 ? REFUSED : NO_ANSWER);
  }
  expect(seen).toEqual(["ok", "down"]);
  expect(lines).toEqual([`[WARN] ${AT}: disconnected (Connection reset by peer (os error 104)); the lane reconnects`, `[WARN] ${AT}: a print failed: Printer error`]);

  // The printer answers on the next link: back, and the failed prints were the outage's.
  l.up();
  q.waiting.shift()!.answer(null);
  await settle();
  expect(health.state).toBe("ok");
  expect(lines.slice(2)).toEqual([`[INFO] ${AT}: connected`]);
  health.printed({ ok: true });
  expect(lines).toHaveLength(3);

  // A new outage's failed print has its line again.
  l.drop();
  health.printed(REFUSED);
  expect(lines.slice(3)).toEqual([`[WARN] ${AT}: disconnected (Connection reset by peer (os error 104)); the lane reconnects`, `[WARN] ${AT}: a print failed: Printer error`]);
});

test("a link that comes up again while the printer is asked: asked again, and only the last link's answer counts", async () => {
  const l = link();
  const q = questions();
  const { health } = healthOf(l, q.ask);
  l.up();
  l.drop();
  l.up();
  expect(q.waiting).toHaveLength(1);
  // The first link's answer came too late to say anything of the second.
  q.waiting.shift()!.answer(null);
  await settle();
  expect(health.state).toBe("down");
  expect(q.waiting).toHaveLength(1);
  q.waiting.shift()!.answer(null);
  await settle();
  expect(health.state).toBe("ok");
});

test.each<[string, Array<PrintResult | "drop" | "up">, string[]]>([
  ["a printer that works writes nothing", [{ ok: true }, { ok: true }], []],
  [
    "a printer that stops answering and comes back: one line each, however many prints failed",
    [NO_ANSWER, NO_ANSWER, NO_ANSWER, { ok: true }, { ok: true }],
    [`[WARN] ${AT}: a print failed: Printer not responding`, `[INFO] ${AT}: printing again`],
  ],
  [
    "another fault is a line of its own",
    [{ ok: false, reason: "paper_out" }, NO_ANSWER, { ok: true }],
    [`[WARN] ${AT}: a print failed: Printer out of paper`, `[WARN] ${AT}: a print failed: Printer not responding`, `[INFO] ${AT}: printing again`],
  ],
  [
    "a lost link and a print refused on it: both said, and one line when a print goes out again",
    ["drop", REFUSED, REFUSED, "up", { ok: true }],
    [
      `[WARN] ${AT}: disconnected (Connection reset by peer (os error 104)); the lane reconnects`,
      `[WARN] ${AT}: a print failed: Printer error`,
      `[INFO] ${AT}: printing again`,
    ],
  ],
  [
    "a printer out of paper after a lost link: it is there again, and out of paper",
    ["drop", "up", { ok: false, reason: "paper_out" }],
    [
      `[WARN] ${AT}: disconnected (Connection reset by peer (os error 104)); the lane reconnects`,
      `[INFO] ${AT}: connected`,
      `[WARN] ${AT}: a print failed: Printer out of paper`,
    ],
  ],
])("the log: %s", async (_, events, lines) => {
  const { l, health, lines: written } = await answering();
  for (const event of events) {
    if (event === "drop") l.drop();
    else if (event === "up") l.up();
    else health.printed(event);
  }
  expect(written).toEqual(lines);
});
