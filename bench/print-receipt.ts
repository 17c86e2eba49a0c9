// Time to print a 40-line receipt on the loopback fake printer through the real host
// (development server, status queries included), against the same exchange done directly
// on a socket from this process in the same run.
import { connect } from "node:net";
import { devHttpBridge } from "../ui/src/host/devHttp";
import { EscPosPrinter } from "../ui/src/devices/escPosPrinter";
import { openTcpStream } from "../ui/src/devices/halStream";
import { ReconnectingTransport } from "../ui/src/devices/reconnectingTransport";
import { renderTextReceipt } from "../ui/src/devices/renderTextReceipt";
import { sampleReceipt } from "../ui/src/devices/testing/sampleReceipt";
import { startHost } from "../ui/e2e/host";
import { installEventSource } from "../ui/e2e/support/eventSource";
import { FakePrinter } from "../ui/e2e/support/fakePrinter";

const RUNS = Number(process.env.RUNS ?? 30);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function fortyLines() {
  const line = { description: "Milo 400g tin", qtyMilli: 1000, sellUnit: "each", unitPrice: 4500, amount: 4500, discounts: [], taxCode: "A" };
  return sampleReceipt({
    lines: Array.from({ length: 40 }, (_, i) => ({ ...line, description: `Item ${i + 1} ${line.description}` })),
    subtotal: 180000,
    taxes: [{ code: "A", name: "VAT", ratePpm: 150000, taxable: 150000, amount: 22500 }],
    total: 180000,
    payments: [{ label: "Cash", amount: 180000 }],
    change: 0,
  });
}

/** The same three status round trips and the receipt, straight on a socket. */
async function direct(fake: FakePrinter, bytes: Uint8Array): Promise<number> {
  const socket = connect(fake.port, "127.0.0.1");
  socket.setNoDelay(true);
  await new Promise((ok) => socket.once("connect", ok));
  const start = fake.received.length;
  const began = performance.now();
  for (const n of [1, 2, 4]) {
    const answer = new Promise((ok) => socket.once("data", ok));
    socket.write(Uint8Array.of(0x10, 0x04, n));
    await answer;
  }
  socket.write(bytes);
  await fake.waitFor(start + 9 + bytes.length);
  const ms = performance.now() - began;
  socket.destroy();
  return ms;
}

async function main() {
  installEventSource();
  const host = await startHost();
  const fake = await FakePrinter.start();
  try {
    await host.usePrinterPort(fake.port);
    const bridge = devHttpBridge(host.token, host.base);
    const link = new ReconnectingTransport("printer", () => openTcpStream(bridge, "printer", "127.0.0.1", fake.port));
    await link.start();
    const printer = new EscPosPrinter(link, { supportsStatus: true });
    const bytes = renderTextReceipt(fortyLines(), { columns: 42, openDrawer: false });
    const viaHost: number[] = [];
    const straight: number[] = [];
    for (let i = 0; i < RUNS + 3; i++) {
      const start = fake.received.length;
      const began = performance.now();
      const result = await printer.print(bytes);
      if (!result.ok) throw new Error(`print failed: ${result.reason}`);
      await fake.waitFor(start + 9 + bytes.length);
      const ms = performance.now() - began;
      const raw = await direct(fake, bytes);
      if (i >= 3) {
        viaHost.push(ms);
        straight.push(raw);
      }
    }
    await link.close();
    const host40 = median(viaHost);
    const raw40 = median(straight);
    console.log(`40-line receipt (${bytes.length} bytes) with three status queries, median of ${RUNS}:`);
    console.log(`  direct socket          : ${raw40.toFixed(2)} ms`);
    console.log(`  EscPosPrinter via host : ${host40.toFixed(2)} ms  (${(host40 / raw40).toFixed(1)}x)`);
  } finally {
    await fake.stop();
    await host.stop();
  }
}

await main();
