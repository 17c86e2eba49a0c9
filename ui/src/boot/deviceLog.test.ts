// A device's link through the lane's reconnecting transport, and what the log says of it.
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { ReconnectingTransport, SETTLE_MS } from "../devices/reconnectingTransport";
import { FakeTransport } from "../devices/testing/fakeTransport";
import type { Transport } from "../devices/transport";
import { DeviceLog, logLinkChanges } from "./deviceLog";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const after = (ms: number, fn: () => void) => {
  const timer = setTimeout(fn, ms);
  return () => clearTimeout(timer);
};

/** A device whose opens are answered from a script: an error, a link that stays, or one that drops at once. */
function linkOn(script: Array<"refused" | "stays" | "drops">, name = "scale at /dev/ttyUSB0") {
  const lines: string[] = [];
  const links: FakeTransport[] = [];
  const t = new ReconnectingTransport("scale", async (): Promise<Transport> => {
    const next = script.shift() ?? "refused";
    if (next === "refused") throw new Error("open /dev/ttyUSB0: No such file or directory (os error 2)");
    const link = new FakeTransport("scale");
    links.push(link);
    if (next === "drops") setTimeout(() => link.endByDevice("Input/output error (os error 5)"), 0);
    return link;
  });
  const device = new DeviceLog(name, (level, message) => lines.push(`[${level}] ${message}`));
  logLinkChanges(t, device, after);
  return { t, lines, links, device };
}

const NOT_REACHABLE = "[WARN] scale at /dev/ttyUSB0: not reachable (open /dev/ttyUSB0: No such file or directory (os error 2)); the lane keeps trying";
const CONNECTED = "[INFO] scale at /dev/ttyUSB0: connected";

test("a scale connected from the start writes nothing", async () => {
  const { t, lines } = linkOn(["stays"]);
  await t.start();
  await vi.advanceTimersByTimeAsync(SETTLE_MS * 2);
  expect(lines).toEqual([]);
});

test("a scale missing at the start: one line for all the failed opens, one when it is there", async () => {
  const { t, lines } = linkOn(["refused", "refused", "refused", "refused", "stays"]);
  void t.start();
  await vi.advanceTimersByTimeAsync(250 + 500 + 1000 + 2000);
  expect(t.isOpen).toBe(true);
  expect(lines).toEqual([NOT_REACHABLE]);
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  expect(lines).toEqual([NOT_REACHABLE, CONNECTED]);
});

test("a scale unplugged and plugged back: one line when it goes, none per retry, one when it is back", async () => {
  const { t, lines, links } = linkOn(["stays", "refused", "refused", "refused", "stays"]);
  await t.start();
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  links[0]!.endByDevice("Input/output error (os error 5)");
  await vi.advanceTimersByTimeAsync(250 + 500 + 1000);
  expect(t.isOpen).toBe(true);
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  expect(lines).toEqual(["[WARN] scale at /dev/ttyUSB0: disconnected (Input/output error (os error 5)); the lane reconnects", CONNECTED]);
});

test("a link that drops again as soon as it opens is still down: one line, until it stays", async () => {
  const { t, lines, links } = linkOn(["stays", "drops", "drops", "drops", "drops", "stays"]);
  await t.start();
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  // The first link held and is lost; the ones after it drop as they open, each retried after a longer pause.
  links[0]!.endByDevice("connection closed by device");
  await vi.advanceTimersByTimeAsync(250 + 500 + 1000 + 2000 + 10);
  expect(links).toHaveLength(6);
  expect(lines).toEqual(["[WARN] scale at /dev/ttyUSB0: disconnected (connection closed by device); the lane reconnects"]);
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  expect(lines.slice(1)).toEqual([CONNECTED]);
});

test("a link that comes up says nothing of a fault that is not the link's", async () => {
  const { t, lines, device } = linkOn(["stays"], "printer at 10.0.0.9:9100");
  await t.start();
  // A printer that takes the connection and does not answer: the print says so before the link settles.
  device.failed("no_response", "a print failed: Printer not responding");
  await vi.advanceTimersByTimeAsync(SETTLE_MS * 2);
  expect(lines).toEqual(["[WARN] printer at 10.0.0.9:9100: a print failed: Printer not responding"]);
  device.working("printing again");
  expect(lines.slice(1)).toEqual(["[INFO] printer at 10.0.0.9:9100: printing again"]);
});
