// Connections that drip their request heads must not keep the lane's own requests waiting: a
// simple db_query timed alone (the baseline) and while 100 connections drip header bytes, and how
// long the server lets a dripping connection live, on one host in the same run.
import { connect, type Socket } from "node:net";
import { test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { median } from "./stats";

const DRIPPERS = 100;
const QUERIES = 15;

const simpleQuery = (host: RunningHost) => host.call("/api/db/query", { sql: "SELECT 1 AS one", params: [] });

async function timedQueries(host: RunningHost): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < QUERIES; i++) {
    const started = performance.now();
    await simpleQuery(host);
    times.push(performance.now() - started);
  }
  return times;
}

test("queries while connections drip their heads", async () => {
  const host = await startHost();
  const url = new URL(host.base);
  try {
    await simpleQuery(host);
    const alone = await timedQueries(host);
    const opened = performance.now();
    const lives: number[] = [];
    const drippers: Socket[] = Array.from({ length: DRIPPERS }, () => {
      const socket = connect({ host: url.hostname, port: Number(url.port) });
      socket.on("error", () => undefined);
      socket.on("close", () => lives.push(performance.now() - opened));
      socket.write(`GET /app.js HTTP/1.1\r\nHost: ${url.host}\r\n`);
      return socket;
    });
    const drip = setInterval(() => {
      for (const socket of drippers) if (!socket.destroyed) socket.write("X-Slow: 1\r\n");
    }, 100);
    const dripped = await timedQueries(host);
    while (lives.length < DRIPPERS) await new Promise((r) => setTimeout(r, 50));
    clearInterval(drip);
    console.log(
      `db_query alone: median ${median(alone).toFixed(2)} ms (baseline); with ${DRIPPERS} dripping connections: ` +
        `median ${median(dripped).toFixed(2)} ms, first ${dripped[0]!.toFixed(2)} ms, ratio ${(median(dripped) / median(alone)).toFixed(2)}; ` +
        `dripping connections cut off after median ${median(lives).toFixed(0)} ms, last ${Math.max(...lives).toFixed(0)} ms`,
    );
  } finally {
    await host.stop();
  }
});
