// Large bodies from local programs that hold the token must neither take the lane PC's memory nor
// keep the lane's own requests waiting, and must not hold up a stop. On hosts started in the same
// run: a simple db_query timed alone (the baseline), while 16 programs send 64 MiB db_query bodies
// at once and again, and while 100 programs drip a 60 MiB body and reconnect whenever they are
// cut (run past the deadline of those let in, so they do reconnect), each with the host's peak
// resident memory; and how long a stop takes with a printer that stopped reading and with 100
// dripping connections, against the stop of an idle host.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer, type Socket } from "node:net";
import { loadavg } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { median, quantile } from "./stats";

const SENDERS = 16;
const DRIPPERS = 100;
// Past the 18 s that a 60 MiB body let in may take, so those are cut and reconnect as well.
const DRIP_MS = 22000;

const mib = (kib: number) => (kib / 1024).toFixed(0);
const peakKiB = (pid: number) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmHWM:\s+(\d+) kB/m)![1]);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function queryMs(host: RunningHost): Promise<number> {
  const started = performance.now();
  await host.call("/api/db/query", { sql: "SELECT 1 AS one", params: [] });
  return performance.now() - started;
}

/** Queries one after another, a pause between them, until `until` says the load has run its course. */
async function timedQueries(host: RunningHost, until: () => boolean): Promise<number[]> {
  const times: number[] = [];
  while (!until()) {
    times.push(await queryMs(host));
    await pause(100);
  }
  return times;
}

const figures = (label: string, times: number[], alone: number[]) =>
  `${label}: median ${median(times).toFixed(2)} ms, p90 ${quantile(times, 0.9).toFixed(2)} ms over ${times.length} queries; ` +
  `ratio median ${(median(times) / median(alone)).toFixed(2)}, p90 ${(quantile(times, 0.9) / quantile(alone, 0.9)).toFixed(2)}`;

/** How long the host takes from SIGTERM to its exit, and its exit code. */
async function stopMs(host: RunningHost): Promise<string> {
  const exited = new Promise<number | string | null>((r) => host.process.once("exit", (code, sig) => r(code ?? sig)));
  const started = performance.now();
  host.process.kill("SIGTERM");
  const code = await exited;
  return `${(performance.now() - started).toFixed(0)} ms (exit ${code})`;
}

/** The load of bodyLoad.mjs against `host`, in a process of its own; `end` stops it and answers what befell its requests. */
function load(mode: "send" | "drip", host: RunningHost) {
  const child = spawn(process.execPath, [join(__dirname, "bodyLoad.mjs"), mode, host.base, host.token], { stdio: ["pipe", "pipe", "inherit"] });
  let said = "";
  child.stdout!.on("data", (d: Buffer) => (said += d.toString()));
  const exited = new Promise((r) => child.once("exit", r));
  return {
    async end(): Promise<string> {
      child.stdin!.end();
      await exited;
      return Object.entries(JSON.parse(said || "{}") as Record<string, number>).map(([k, n]) => `${n} ${k}`).join(", ");
    },
  };
}

test("queries and memory under large bodies, and stops with a stuck printer or dripping connections", async () => {
  const lines = [`machine load (1, 5, 15 min) at the start: ${loadavg().map((l) => l.toFixed(1)).join(", ")}`];

  const idle = await startHost();
  let n = 0;
  let alone: number[] = [];
  try {
    await queryMs(idle);
    alone = await timedQueries(idle, () => n++ >= 30);
    lines.push(`db_query alone: median ${median(alone).toFixed(2)} ms, p90 ${quantile(alone, 0.9).toFixed(2)} ms (baseline); host peak resident ${mib(peakKiB(idle.process.pid!))} MiB`);
    lines.push(`stop of an idle host: ${await stopMs(idle)}`);
  } finally {
    await idle.stop();
  }

  const sent = await startHost();
  try {
    await queryMs(sent);
    const senders = load("send", sent);
    await pause(2000);
    n = 0;
    const times = await timedQueries(sent, () => n++ >= 30);
    const outcomes = await senders.end();
    lines.push(figures(`with ${SENDERS} programs sending a 64 MiB body at once, again and again`, times, alone) +
      `; their bodies: ${outcomes}; host peak resident ${mib(peakKiB(sent.process.pid!))} MiB`);
  } finally {
    await sent.stop();
  }

  const dripped = await startHost();
  try {
    await queryMs(dripped);
    const drippers = load("drip", dripped);
    const started = performance.now();
    await pause(1000);
    const times = await timedQueries(dripped, () => performance.now() - started > DRIP_MS);
    const peak = peakKiB(dripped.process.pid!);
    lines.push(`stop with ${DRIPPERS} dripping connections: ${await stopMs(dripped)}`);
    lines.push(figures(`with ${DRIPPERS} programs dripping a 60 MiB body and reconnecting when cut`, times, alone) +
      `; ${await drippers.end()}; host peak resident ${mib(peak)} MiB`);
  } finally {
    await dripped.stop();
  }

  const held: Socket[] = [];
  const printer = createServer((socket) => {
    socket.on("error", () => undefined);
    socket.pause();
    held.push(socket);
  });
  await new Promise<void>((ok) => printer.listen(0, "127.0.0.1", ok));
  const port = (printer.address() as { port: number }).port;
  const stuck = await startHost();
  try {
    await stuck.usePrinterPort(port);
    const handle = await stuck.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port });
    // More than the two ends' socket buffers hold: the printer's line stops in the middle of one.
    const megabyte = Array.from({ length: 1 << 20 }, () => 32);
    const writes = Array.from({ length: 16 }, () => stuck.call("/api/hal/write", { handle, data: megabyte }).catch(() => undefined));
    await Promise.race(writes);
    // The rest of the writes reach the host and its printer line meanwhile.
    await pause(3000);
    lines.push(`stop with a printer that stopped reading in the middle of a write: ${await stopMs(stuck)}`);
  } finally {
    await stuck.stop();
    for (const socket of held) socket.destroy();
    await new Promise((ok) => printer.close(ok));
  }
  lines.push(`machine load (1, 5, 15 min) at the end: ${loadavg().map((l) => l.toFixed(1)).join(", ")}`);
  console.log(lines.join("\n"));
});
