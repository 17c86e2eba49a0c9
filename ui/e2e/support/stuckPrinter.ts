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
  const data = Array.from({ length: options.bytesEach ?? 1 << 20 }, () => 32);
  const writes = Array.from({ length: options.writes ?? 16 }, () =>
    host.call("/api/hal/write", { handle, data }).then(
      () => "ok",
      (e: unknown) => String(e),
    ),
  );
  await taking;
  return {
    handle,
    answers: Promise.all(writes),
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
    async close() {
      for (const reader of readers) clearInterval(reader);
      for (const socket of held) socket.destroy();
      await new Promise((ok) => printer.close(ok));
    },
  };
}
