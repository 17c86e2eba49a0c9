import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { HalBridge, HalEvent } from "../host/halBridge";
import { openSerialStream, openTcpStream } from "./halStream";
import { bytesToLatin1, latin1ToBytes } from "./latin1";
import { LineFramer } from "./lineFramer";
import { readExactly } from "./readExactly";
import { ReconnectingTransport, SETTLE_MS } from "./reconnectingTransport";
import { FakeTransport } from "./testing/fakeTransport";
import { TransportTimeoutError, type Transport } from "./transport";

/** Records the commands and hands each channel's listener to the test. */
function recordingBridge(answer: (command: string, args: Record<string, unknown>) => unknown = () => 1) {
  const calls: [string, Record<string, unknown>][] = [];
  const channels: ((e: HalEvent) => void)[] = [];
  const bridge: HalBridge = {
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      return answer(command, args) as T;
    },
    channel: (onMessage) => {
      channels.push(onMessage);
      return { channel: channels.length };
    },
  };
  return { bridge, calls, channels };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("HalStream", () => {
  test("opens with the serial defaults and carries data events", async () => {
    const { bridge, calls, channels } = recordingBridge(() => 7);
    const stream = await openSerialStream(bridge, "scale", { path: "/dev/ttyUSB0", baudRate: 9600 });
    expect(calls[0]).toEqual([
      "hal_open_serial",
      { path: "/dev/ttyUSB0", baudRate: 9600, dataBits: 8, parity: "none", stopBits: 1, flowControl: "none", onEvent: { channel: 1 } },
    ]);
    const seen: number[][] = [];
    stream.onData((b) => seen.push([...b]));
    channels[0]!({ kind: "data", bytes: [1, 2] });
    expect(seen).toEqual([[1, 2]]);
    await stream.write(Uint8Array.of(9));
    expect(calls[1]).toEqual(["hal_write", { handle: 7, data: [9] }]);
  });

  test("a closed event ends the stream and gives the host handle back", async () => {
    const { bridge, calls, channels } = recordingBridge(() => 3);
    const stream = await openTcpStream(bridge, "scale", "10.0.0.5");
    expect(calls[0]![1]).toMatchObject({ host: "10.0.0.5", port: 9100 });
    const reasons: string[] = [];
    stream.onClose((r) => reasons.push(r));
    channels[0]!({ kind: "closed", reason: "connection closed by device" });
    expect(reasons).toEqual(["connection closed by device"]);
    expect(stream.isOpen).toBe(false);
    expect(calls[1]).toEqual(["hal_close", { handle: 3 }]);
    await expect(stream.write(Uint8Array.of(1))).rejects.toThrow("scale is closed");
    await stream.close();
    expect(calls).toHaveLength(2);
  });

  test("a closed event that beats the open answer still releases the handle", async () => {
    const rec = recordingBridge((command) => {
      // the host's reader ended before the open command answered
      if (command === "hal_open_tcp") rec.channels[0]!({ kind: "closed", reason: "connection closed by device" });
      return 4;
    });
    const stream = await openTcpStream(rec.bridge, "printer", "127.0.0.1", 9100);
    expect(stream.isOpen).toBe(false);
    expect(rec.calls.map(([c, a]) => [c, a.handle])).toEqual([["hal_open_tcp", undefined], ["hal_close", 4]]);
  });
});

describe("ReconnectingTransport", () => {
  test("backs off 250, 500, 1000, 2000, 4000 ms and reports status true once", async () => {
    const opens: number[] = [];
    const link = new FakeTransport("printer");
    const t = new ReconnectingTransport("printer", async () => {
      opens.push(Date.now());
      if (opens.length <= 5) throw new Error("refused");
      return link;
    });
    const status: boolean[] = [];
    t.onStatus((up) => status.push(up));
    await expect(t.write(Uint8Array.of(1))).rejects.toThrow("printer is disconnected");
    const started = t.start();
    await vi.advanceTimersByTimeAsync(10000);
    await started;
    const gaps = opens.slice(1).map((at, i) => at - opens[i]!);
    expect(gaps).toEqual([250, 500, 1000, 2000, 4000]);
    expect(status).toEqual([true]);
    expect(t.isOpen).toBe(true);
  });

  test("the wait never exceeds the maximum", async () => {
    const opens: number[] = [];
    const t = new ReconnectingTransport("scale", async () => {
      opens.push(Date.now());
      throw new Error("no port");
    });
    void t.start();
    await vi.advanceTimersByTimeAsync(60000);
    const gaps = opens.slice(1).map((at, i) => at - opens[i]!);
    expect(gaps.slice(5, 9)).toEqual([8000, 10000, 10000, 10000]);
    await t.close();
  });

  test("a lost link reports down, then the reason, and reopens at once", async () => {
    const links = [new FakeTransport("printer"), new FakeTransport("printer")];
    let opened = 0;
    const t = new ReconnectingTransport("printer", async () => links[opened++]!);
    const events: string[] = [];
    t.onStatus((up) => events.push(`status ${up}`));
    t.onClose((reason) => events.push(`closed ${reason}`));
    const data: number[] = [];
    t.onData((b) => data.push(...b));
    await t.start();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    links[0]!.endByDevice();
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual(["status true", "status false", "closed connection closed by device", "status true"]);
    links[1]!.deliver([5]);
    expect(data).toEqual([5]);
  });

  test("a link that drops within a moment of opening waits as a refused open; one that held is reopened at once", async () => {
    // Each open is answered by the next of these: refused, a link that drops after that many ms, or one that stays.
    const script: Array<"refused" | number | "stays"> = [5, "refused", 10, SETTLE_MS - 1, 5, SETTLE_MS + 1, 5, "stays"];
    const opens: number[] = [];
    const t = new ReconnectingTransport("printer", async () => {
      opens.push(Date.now());
      const next = script[opens.length - 1]!;
      if (next === "refused") throw new Error("refused");
      const link = new FakeTransport("printer");
      if (next !== "stays") setTimeout(() => link.endByDevice("Connection reset by peer"), next);
      return link;
    });
    const status: boolean[] = [];
    t.onStatus((up) => status.push(up));
    void t.start();
    await vi.advanceTimersByTimeAsync(60000);
    const gaps = opens.slice(1).map((at, i) => at - opens[i]!);
    // The pause grows across drops and refusals alike, until a link holds: the next drop is reopened at once.
    expect(gaps).toEqual([5 + 250, 500, 10 + 1000, SETTLE_MS - 1 + 2000, 5 + 4000, SETTLE_MS + 1, 5 + 250]);
    expect(status).toEqual([true, false, true, false, true, false, true, false, true, false, true, false, true]);
    await t.close();
  });

  test("a link that ended before its open was answered is retried, not kept", async () => {
    const dead = new FakeTransport("printer");
    dead.endByDevice();
    const live = new FakeTransport("printer");
    const opens: number[] = [];
    const t = new ReconnectingTransport("printer", async () => {
      opens.push(Date.now());
      return opens.length === 1 ? dead : live;
    });
    const status: boolean[] = [];
    t.onStatus((up) => status.push(up));
    const started = t.start();
    await vi.advanceTimersByTimeAsync(250);
    await started;
    expect(opens[1]! - opens[0]!).toBe(250);
    expect(status).toEqual([true]);
    await t.write(Uint8Array.of(7));
    expect(live.written()).toEqual([7]);
  });

  test("a link that opens after close is closed, not kept", async () => {
    let resolveOpen: (t: Transport) => void = () => undefined;
    const link = new FakeTransport("printer");
    const t = new ReconnectingTransport("printer", () => new Promise((r) => (resolveOpen = r)));
    const started = t.start();
    await t.close();
    resolveOpen(link);
    await started;
    expect(link.isOpen).toBe(false);
    expect(t.isOpen).toBe(false);
  });
});

describe("readExactly", () => {
  test("takes the next n bytes and drops the rest of the chunk", async () => {
    const t = new FakeTransport("printer");
    const read = readExactly(t, 1, 800);
    t.deliver([0x12, 0x34]);
    expect([...(await read)]).toEqual([0x12]);
  });

  test("a silent device times out with its own error kind", async () => {
    const t = new FakeTransport("printer");
    const read = readExactly(t, 1, 800);
    const failed = expect(read).rejects.toThrow(new TransportTimeoutError("read 1B on printer", 800));
    await vi.advanceTimersByTimeAsync(800);
    await failed;
    await read.catch((e) => {
      expect(e).toBeInstanceOf(TransportTimeoutError);
      expect(e.message).toBe("read 1B on printer timed out after 800 ms");
    });
  });
});

describe("LineFramer", () => {
  const text = (lines: Uint8Array[]) => lines.map(bytesToLatin1);

  test.each([
    { title: "a line split inside its text", chunks: ["S S  1", "00 g\r\n"], lines: [[], ["S S  100 g"]] },
    { title: "empty lines are never returned", chunks: ["\r\n\r\n"], lines: [[]] },
    { title: "several lines in one chunk", chunks: ["A\rB\nC"], lines: [["A", "B"]] },
  ])("$title", ({ chunks, lines }) => {
    const framer = new LineFramer();
    expect(chunks.map((c) => text(framer.push(latin1ToBytes(c))))).toEqual(lines);
  });

  test("a runaway line is dropped and its tail stands alone", () => {
    const framer = new LineFramer();
    expect(framer.push(new Uint8Array(5000).fill(0x41))).toEqual([]);
    const [line] = framer.push(Uint8Array.of(13));
    expect(line).toHaveLength(903);
  });
});

describe("latin1", () => {
  test("keeps the low 8 bits and maps bytes to their characters", () => {
    expect([...latin1ToBytes("\u20b5")]).toEqual([0xb5]);
    expect(bytesToLatin1(Uint8Array.of(0xe9))).toBe("\u00e9");
  });
});
