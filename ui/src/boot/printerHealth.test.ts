import { expect, test } from "vitest";
import { Subscribers } from "../devices/subscribers";
import type { PrintResult } from "../host/printResult";
import { PrinterHealth } from "./printerHealth";

function link(isOpen: boolean) {
  const subs = new Subscribers<[boolean]>();
  return { isOpen, onStatus: (fn: (up: boolean) => void) => subs.add(fn), emit: (up: boolean) => subs.emit(up) };
}

test.each<[string, PrintResult[], string]>([
  ["a print that went out", [{ ok: true }], "ok"],
  ["paper out", [{ ok: false, reason: "paper_out" }], "warn"],
  ["cover open", [{ ok: false, reason: "cover_open" }], "warn"],
  ["no answer to the status query", [{ ok: false, reason: "no_response" }], "down"],
  ["off line", [{ ok: false, reason: "offline" }], "down"],
  ["a write that failed", [{ ok: false, reason: "write_failed" }], "down"],
  ["no answer, then a print that went out", [{ ok: false, reason: "no_response" }, { ok: true }], "ok"],
])("the chip after %s", (_, results, state) => {
  const health = new PrinterHealth(link(true));
  for (const result of results) expect(health.printed(result)).toBe(result);
  expect(health.state).toBe(state);
});

test("the link going down and up is told to listeners, each change once", () => {
  const l = link(false);
  const health = new PrinterHealth(l);
  const seen: string[] = [];
  health.onChange((s) => seen.push(s));
  expect(health.state).toBe("down");
  l.emit(true);
  health.printed({ ok: true });
  health.printed({ ok: false, reason: "no_response" });
  l.emit(false);
  expect(seen).toEqual(["ok", "down"]);
});
