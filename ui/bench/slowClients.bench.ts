// Local programs that hold connections open must not starve the lane's own page: a simple
// db_query timed alone (the baseline), while 100 connections announce a 60 MiB body and send a
// byte a second, and while 500 connections that send nothing reconnect whenever they are closed,
// on one host in the same run. A query is given up at 15 s and counted as failed.
import { connect, type Socket } from "node:net";
import { test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { median, quantile } from "./stats";

const QUERIES = 15;
const DRIPPERS = 100;
const SILENT = 500;
const GIVE_UP_MS = 15000;

interface Timed {
  times: number[];
  failed: number;
}

async function timedQueries(host: RunningHost): Promise<Timed> {
  const times: number[] = [];
  let failed = 0;
  for (let i = 0; i < QUERIES; i++) {
    const started = performance.now();
    try {
      const res = await fetch(`${host.base}/api/db/query`, {
        method: "POST",
        headers: { "x-pos-token": host.token, "Content-Type": "application/json" },
        body: JSON.stringify({ sql: "SELECT 1 AS one", params: [] }),
        signal: AbortSignal.timeout(GIVE_UP_MS),
      });
      if (!(await res.json()).ok) failed++;
    } catch {
      failed++;
    }
    times.push(performance.now() - started);
  }
  return { times, failed };
}

const figures = (label: string, t: Timed, alone?: Timed) =>
  `${label}: median ${median(t.times).toFixed(2)} ms, p90 ${quantile(t.times, 0.9).toFixed(2)} ms, ${t.failed} of ${QUERIES} failed` +
  (alone
    ? `; ratio median ${(median(t.times) / median(alone.times)).toFixed(2)}, p90 ${(quantile(t.times, 0.9) / quantile(alone.times, 0.9)).toFixed(2)}`
    : " (baseline)");

const open = (url: URL) => {
  const socket = connect({ host: url.hostname, port: Number(url.port) });
  socket.on("error", () => undefined);
  // Reads (and drops) the answers, so the server's close is seen.
  socket.resume();
  return socket;
};

test("queries while connections drip a body or stay silent", async () => {
  const host = await startHost();
  const url = new URL(host.base);
  try {
    await timedQueries(host);
    const alone = await timedQueries(host);

    // Each announces a body just under the server's limit and sends one byte of it a second.
    let cut = 0;
    const drippers: Socket[] = Array.from({ length: DRIPPERS }, () => {
      const socket = open(url);
      socket.on("close", () => cut++);
      socket.write(
        `POST /api/db/query HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${host.token}\r\n` +
          `Content-Type: application/json\r\nContent-Length: ${60 << 20}\r\n\r\n{`,
      );
      return socket;
    });
    const drip = setInterval(() => {
      for (const socket of drippers) if (!socket.destroyed) socket.write(" ");
    }, 1000);
    // Past the moment a body may take without a slot.
    await new Promise((r) => setTimeout(r, 1000));
    const dripped = await timedQueries(host);
    const cutMeanwhile = cut;
    clearInterval(drip);
    for (const socket of drippers) socket.destroy();

    // Silent connections, opened again as soon as the server closes one, until the queries end.
    let attacking = true;
    let reopened = 0;
    const silent = (): void => {
      const socket = open(url);
      socket.on("close", () => {
        if (!attacking) return;
        reopened++;
        silent();
      });
      sockets.add(socket);
      socket.on("close", () => sockets.delete(socket));
    };
    const sockets = new Set<Socket>();
    for (let i = 0; i < SILENT; i++) silent();
    // Past the time a silent connection is kept, so they are reconnecting meanwhile.
    await new Promise((r) => setTimeout(r, 3500));
    const quiet = await timedQueries(host);
    attacking = false;
    for (const socket of sockets) socket.destroy();

    console.log(figures("db_query alone", alone));
    console.log(figures(`with ${DRIPPERS} connections dripping a 60 MiB body`, dripped, alone) + `; ${cutMeanwhile} of them cut off meanwhile`);
    console.log(figures(`with ${SILENT} silent connections that reconnect`, quiet, alone) + `; ${reopened} reconnections`);
  } finally {
    await host.stop();
  }
});
