// A stop (a service manager's SIGTERM, Ctrl+C's SIGINT) at any moment of a start, once the log
// exists, ends the lane cleanly: exit code 0 and "stopping" as the log's last line, in the window
// and in the development server alike. A printer that stopped reading and connections that drip
// their bodies do not keep the stop waiting.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, watch } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connect, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { hostExecutable, startHost, windowEnv } from "./host";
import { stuckPrinter } from "./support/stuckPrinter";
import { startXvfb, type Screen } from "./support/xvfb";
import { paced } from "./support/pace";

// Every 50 ms of the start's first two seconds, the two signals taking turns: each is sent at 20
// moments across the whole start.
const MOMENTS = Array.from({ length: 40 }, (_, i) => ({ moment: i * 50, signal: i % 2 ? "SIGINT" : "SIGTERM" }) as const);

/** Resolves once `file` exists in `dir`, seen as the folder changes rather than by polling. */
function appears(dir: string, file: string): { ready: Promise<void>; close(): void } {
  let done = () => {};
  const ready = new Promise<void>((r) => (done = r));
  const watcher = watch(dir, () => {
    if (existsSync(join(dir, file))) done();
  });
  if (existsSync(join(dir, file))) done();
  return { ready, close: () => watcher.close() };
}

/** The log that took the start's last lines: the data folder's once the start got that far. */
function lastLogLine(home: string): string {
  const dataLog = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  const log = existsSync(dataLog) ? dataLog : join(home, "varnetica-pos.log");
  return readFileSync(log, "utf8").trimEnd().split("\n").at(-1) ?? "";
}

/** Starts the host in `home`, sends `signal` `moment` ms after its first log line, and answers how it ended. */
async function stopAt(home: string, args: string[], env: Record<string, string>, signal: NodeJS.Signals, moment: number) {
  rmSync(join(home, "varnetica-pos.log"), { force: true });
  rmSync(join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log"), { force: true });
  const log = appears(home, "varnetica-pos.log");
  const child = spawn(hostExecutable, args, { env: windowEnv(home, env), stdio: "ignore" });
  const exited = new Promise<number | string | null>((r) => child.once("exit", (code, sig) => r(code ?? sig)));
  try {
    await Promise.race([log.ready, exited]);
  } finally {
    log.close();
  }
  await new Promise((r) => setTimeout(r, moment));
  child.kill(signal);
  return { moment, signal, exit: await exited, last: lastLogLine(home) };
}

/** Every moment, one start after another on one folder (a first start, then the lane it made). */
async function everyMoment(args: string[], env: Record<string, string> = {}) {
  const home = mkdtempSync(join(tmpdir(), "pos-stop-moments-"));
  try {
    const ends = [];
    for (const { moment, signal } of MOMENTS) ends.push(await stopAt(home, args, env, signal, moment));
    const unclean = ends.filter((e) => e.exit !== 0 || !/\[INFO\] stopping$/.test(e.last));
    expect(unclean).toEqual([]);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

describe("a stop at any moment of a start", () => {
  let screen: Screen;
  beforeAll(async () => {
    screen = await startXvfb();
  });
  afterAll(async () => {
    await screen?.stop();
  });

  test("of the development server ends with exit code 0 and stopping", async () => {
    await everyMoment(["--dev-server"]);
  }, paced(900000));

  test("of the window ends with exit code 0 and stopping", async () => {
    await everyMoment([], { DISPLAY: screen.display });
  }, paced(900000));
});

test("a stop while the printer has stopped reading and connections drip their bodies ends cleanly", async () => {
  const host = await startHost();
  const drippers: Socket[] = [];
  let printer: Awaited<ReturnType<typeof stuckPrinter>> | undefined;
  try {
    printer = await stuckPrinter(host);
    const url = new URL(host.base);
    for (let i = 0; i < 100; i++) {
      const socket = connect({ host: url.hostname, port: Number(url.port) });
      socket.on("error", () => undefined);
      socket.write(
        `POST /api/db/query HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${host.token}\r\n` +
          `Content-Type: application/json\r\nContent-Length: ${60 << 20}\r\n\r\n{`,
      );
      drippers.push(socket);
    }
    const exited = new Promise<number | string | null>((r) => host.process.once("exit", (code, sig) => r(code ?? sig)));
    host.process.kill("SIGTERM");
    expect(await exited).toBe(0);
    expect(readFileSync(host.logFile, "utf8").trimEnd()).toMatch(/\[INFO\] stopping$/);
  } finally {
    for (const socket of drippers) socket.destroy();
    await host.stop();
    await printer?.close();
  }
});

// hal_close takes the printer's link out of the table and waits for its write under way: a stop
// meanwhile cuts that write too. The printer reads a little every second, so its 8 MiB write never
// stalls for the link's time-out: a stop that left it alone would wait for the whole of it, and the
// printer would get every byte.
test("a stop while the page closes the link of a printer that has almost stopped reading cuts its write", async () => {
  const host = await startHost();
  const bytes = 8 << 20;
  try {
    const printer = await stuckPrinter(host, { readsEveryMs: 1000, writes: 1, bytesEach: bytes });
    try {
      const closing = host.call("/api/hal/close", { handle: printer.handle }).catch(() => undefined);
      // The link is out of the table once a write to it is refused as unknown, and its write under
      // way is still going.
      await expect
        .poll(() => host.call("/api/hal/write", { handle: printer.handle, data: [32] }).then(() => "written", String))
        .toBe(`unknown handle ${printer.handle}`);
      const exited = new Promise<number | string | null>((r) => host.process.once("exit", (code, sig) => r(code ?? sig)));
      host.process.kill("SIGTERM");
      expect(await exited).toBe(0);
      expect(readFileSync(host.logFile, "utf8").trimEnd()).toMatch(/\[INFO\] stopping$/);
      await closing;
      expect(await printer.received()).toBeLessThan(bytes);
    } finally {
      await printer.close();
    }
  } finally {
    await host.stop();
  }
});
