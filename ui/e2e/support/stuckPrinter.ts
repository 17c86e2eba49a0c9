import { createServer, type Socket } from "node:net";
import type { RunningHost } from "../host";

export interface StuckPrinterOptions {
  /**
   * Reads 64 KiB (a loopback segment) this often instead of never: each write goes on making a little progress, so it
   * never stalls long enough for the link's time-out, and ends only when it is cut or written
   * whole.
   */
  readsEveryMs?: number;
  /** The writes handed to it: 16 of 1 MiB unless given. */
  writes?: number;
  bytesEach?: number;
}

/**
 * A printer that stopped reading, set as the host's printer, its link open and 16 MiB of writes
 * handed to it (more than the two ends' socket buffers hold): once this resolves its line is
 * taking them (their first bytes have arrived), and soon stops in the middle of one. `handle` is
 * its link; `answers` the writes' answers once all have come ("ok" or the error text); `close`
 * lets go of the printer's side; `received` reads what is left once the host's side has ended and
 * answers every byte the printer got.
 */
export async function stuckPrinter(
  host: RunningHost,
  options: StuckPrinterOptions = {},
): Promise<{ handle: number; answers: Promise<string[]>; close(): Promise<void>; received(): Promise<number> }> {
  const held: Socket[] = [];
  let got = 0;
  const readers: NodeJS.Timeout[] = [];
  let arrived = () => {};
  const taking = new Promise<void>((ok) => (arrived = ok));
  const printer = createServer((socket) => {
    socket.on("error", () => undefined);
    // What arrives waits in the sockets' buffers until they are full, read only when asked.
    socket.on("readable", () => arrived());
    if (options.readsEveryMs !== undefined)
      readers.push(setInterval(() => (got += (socket.read(1 << 16) ?? socket.read())?.length ?? 0), options.readsEveryMs));
    held.push(socket);
  });
  await new Promise<void>((ok) => printer.listen(0, "127.0.0.1", ok));
  const port = (printer.address() as { port: number }).port;
  await host.usePrinterPort(port);
  const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port });
  // The body as bytes, made once: a test worker on a busy machine that built and serialised
  // millions of numbers for a write sent them too slowly for the host's bound on a large body.
  const bytesEach = options.bytesEach ?? 1 << 20;
  const body = Buffer.from(`{"handle":${handle},"data":[${"32,".repeat(bytesEach - 1)}32]}`);
  let arrivedYet = false;
  void taking.then(() => (arrivedYet = true));
  // A body that the host had not read whole within that bound (a second for every 4 MiB, and 3 s)
  // is refused before it reaches the link: the host closes the connection while it is still being
  // sent, and the request fails, not the write. Until the printer has had its first bytes such a
  // write goes again, while the host runs; a write the link answered is answered so.
  const handOver = async (): Promise<string> => {
    for (let attempt = 1; ; attempt++) {
      try {
        const res = await fetch(`${host.base}/api/hal/write`, {
          method: "POST",
          headers: { "content-type": "application/json", "x-pos-token": host.token },
          body,
        });
        const answer = (await res.json()) as { ok: boolean; error?: string };
        return answer.ok ? "ok" : String(answer.error);
      } catch (e) {
        if (arrivedYet || host.process.exitCode !== null || host.process.signalCode !== null || attempt === 20) return String(e);
      }
    }
  };
  const writes = Array.from({ length: options.writes ?? 16 }, handOver);
  const answers = Promise.all(writes);
  const close = async () => {
    for (const reader of readers) clearInterval(reader);
    for (const socket of held) socket.destroy();
    await new Promise((ok) => printer.close(ok));
  };
  // The printer's first bytes, waited for only while a write may still bring them: once every
  // write has been answered without them, they never come.
  if (!(await Promise.race([taking.then(() => true), answers.then(() => arrivedYet)]))) {
    await close();
    throw new Error(`the printer got nothing: the writes were answered ${[...new Set(await answers)].join(", ")}`);
  }
  return {
    handle,
    answers,
    async received() {
      for (const reader of readers) clearInterval(reader);
      await Promise.all(
        held.map(
          (socket) =>
            new Promise<void>((ended) => {
              socket.on("data", (chunk: Buffer) => (got += chunk.length));
              socket.once("close", () => ended());
              // A stream with a "readable" listener stays paused whatever resume() says.
              socket.removeAllListeners("readable");
              socket.resume();
            }),
        ),
      );
      return got;
    },
    close,
  };
}
