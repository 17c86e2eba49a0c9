import { createServer, type Socket } from "node:net";
import type { RunningHost } from "../host";

/**
 * A printer that stopped reading, set as the host's printer, its link open and 16 MiB of writes
 * handed to it (more than the two ends' socket buffers hold): once this resolves its line is
 * taking them, and soon stops in the middle of one. `close` lets go of the printer's side.
 */
export async function stuckPrinter(host: RunningHost): Promise<{ close(): Promise<void> }> {
  const held: Socket[] = [];
  const printer = createServer((socket) => {
    socket.on("error", () => undefined);
    socket.pause();
    held.push(socket);
  });
  await new Promise<void>((ok) => printer.listen(0, "127.0.0.1", ok));
  const port = (printer.address() as { port: number }).port;
  await host.usePrinterPort(port);
  const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port });
  const megabyte = Array.from({ length: 1 << 20 }, () => 32);
  const writes = Array.from({ length: 16 }, () => host.call("/api/hal/write", { handle, data: megabyte }).catch(() => undefined));
  await Promise.race(writes);
  return {
    async close() {
      for (const socket of held) socket.destroy();
      await new Promise((ok) => printer.close(ok));
    },
  };
}
