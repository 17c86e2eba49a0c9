// Connections a second that the lane's printer link makes, through the real host, to an address
// where something takes each connection and resets it at once, against an address that refuses
// it (nothing listens there), measured in the same run: with the host's processor time for each.
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { devHttpBridge } from "../ui/src/host/devHttp";
import { openTcpStream } from "../ui/src/devices/halStream";
import { ReconnectingTransport } from "../ui/src/devices/reconnectingTransport";
import { startHost, type RunningHost } from "../ui/e2e/host";
import { installEventSource } from "../ui/e2e/support/eventSource";
import { FakePrinter } from "../ui/e2e/support/fakePrinter";

const SECONDS = Number(process.env.RESET_SECONDS ?? 20);
/** The first tries come close together; the figure after them is the one the lane keeps up. */
const FIRST_SECONDS = 5;
/** Clock ticks a second of /proc's processor times (USER_HZ). */
const TICKS = 100;

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** The host's processor time so far, user and system, in seconds. */
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}

/** A loopback port that nothing listens on: each connection to it is refused. */
async function refusedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  await new Promise((ok) => server.close(ok));
  return typeof address === "object" && address ? address.port : 0;
}

/** The printer link's tries at `port` in the first seconds and over the whole run. */
async function tries(host: RunningHost, port: number) {
  await host.usePrinterPort(port);
  const bridge = devHttpBridge(host.token, host.base);
  const times: number[] = [];
  const link = new ReconnectingTransport("printer", () => {
    times.push(performance.now());
    return openTcpStream(bridge, "printer", "127.0.0.1", port);
  });
  const cpuBefore = cpuSeconds(host.process.pid!);
  const began = performance.now();
  void link.start();
  await sleep(SECONDS * 1000);
  await link.close();
  const first = times.filter((at) => at - began < FIRST_SECONDS * 1000).length;
  return { first, all: times.length, cpu: cpuSeconds(host.process.pid!) - cpuBefore };
}

async function main() {
  installEventSource();
  const host = await startHost();
  const resetting = await FakePrinter.start();
  resetting.resets = "at once";
  try {
    const refused = await tries(host, await refusedPort());
    const accepted = resetting.connections;
    const resets = await tries(host, resetting.port);
    const taken = resetting.connections - accepted;
    const line = (name: string, r: { first: number; all: number; cpu: number }) =>
      `  ${name}: ${r.first} in the first ${FIRST_SECONDS} s, ${r.all} in ${SECONDS} s (${(r.all / SECONDS).toFixed(2)} a second), host processor ${r.cpu.toFixed(2)} s`;
    console.log(`Printer link's connection tries over ${SECONDS} s, through the host:`);
    console.log(line("refused address (baseline)", refused));
    console.log(line("address that resets each  ", resets));
    console.log(`  connections the resetting address took: ${taken} (${(resets.all / Math.max(refused.all, 1)).toFixed(1)}x the baseline's tries)`);
  } finally {
    await resetting.stop();
    await host.stop();
  }
}

await main();
