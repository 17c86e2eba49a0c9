import { expect, test } from "vitest";
import { Subscribers } from "../devices/subscribers";
import type { PrintResult } from "../host/printResult";
import { DeviceLog } from "./deviceLog";
import { PrinterHealth } from "./printerHealth";

function link(isOpen: boolean) {
  const subs = new Subscribers<[boolean]>();
  const l = {
    isOpen,
    onStatus: (fn: (up: boolean) => void) => subs.add(fn),
    emit: (up: boolean) => {
      l.isOpen = up;
      subs.emit(up);
    },
  };
  return l;
}

function healthOf(l: ReturnType<typeof link>) {
  const lines: string[] = [];
  const health = new PrinterHealth(l, new DeviceLog("printer at 10.0.0.9:9100", (level, message) => lines.push(`[${level}] ${message}`)));
  return { health, lines };
}

const NO_ANSWER: PrintResult = { ok: false, reason: "no_response" };

test.each<[string, PrintResult[], string]>([
  ["a print that went out", [{ ok: true }], "ok"],
  ["paper out", [{ ok: false, reason: "paper_out" }], "warn"],
  ["cover open", [{ ok: false, reason: "cover_open" }], "warn"],
  ["no answer to the status query", [NO_ANSWER], "down"],
  ["off line", [{ ok: false, reason: "offline" }], "down"],
  ["a write that failed", [{ ok: false, reason: "write_failed" }], "down"],
  ["no answer, then a print that went out", [NO_ANSWER, { ok: true }], "ok"],
])("the chip after %s", (_, results, state) => {
  const { health } = healthOf(link(true));
  for (const result of results) expect(health.printed(result)).toBe(result);
  expect(health.state).toBe(state);
});

test("the link going down and up is told to listeners, each change once", () => {
  const l = link(false);
  const { health } = healthOf(l);
  const seen: string[] = [];
  health.onChange((s) => seen.push(s));
  expect(health.state).toBe("down");
  l.emit(true);
  health.printed({ ok: true });
  health.printed(NO_ANSWER);
  l.emit(false);
  expect(seen).toEqual(["ok", "down"]);
});

test.each<[string, boolean, Array<PrintResult | "down" | "up">, string[]]>([
  ["a printer that works writes nothing", true, [{ ok: true }, { ok: true }], []],
  [
    "a printer that stops answering and comes back: one line each, however many prints failed",
    true,
    [NO_ANSWER, NO_ANSWER, NO_ANSWER, { ok: true }, { ok: true }],
    ["[WARN] printer at 10.0.0.9:9100: a print failed: Printer not responding", "[INFO] printer at 10.0.0.9:9100: printing again"],
  ],
  [
    "another fault is a line of its own",
    true,
    [{ ok: false, reason: "paper_out" }, NO_ANSWER, { ok: true }],
    [
      "[WARN] printer at 10.0.0.9:9100: a print failed: Printer out of paper",
      "[WARN] printer at 10.0.0.9:9100: a print failed: Printer not responding",
      "[INFO] printer at 10.0.0.9:9100: printing again",
    ],
  ],
  [
    "prints refused while the link is down are the link's fault, written once",
    true,
    [{ ok: false, reason: "write_failed" }, "down", { ok: false, reason: "error" }, { ok: false, reason: "write_failed" }, "up", { ok: true }],
    ["[WARN] printer at 10.0.0.9:9100: a print failed: Printer disconnected", "[INFO] printer at 10.0.0.9:9100: printing again"],
  ],
])("the log: %s", (_, open, events, lines) => {
  const l = link(open);
  const { health, lines: written } = healthOf(l);
  for (const event of events) {
    if (event === "down" || event === "up") l.emit(event === "up");
    else health.printed(event);
  }
  expect(written).toEqual(lines);
});
