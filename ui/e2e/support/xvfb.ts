import { spawn } from "node:child_process";
import type { Readable } from "node:stream";

export interface Screen {
  display: string;
  /** Ends the server (SIGTERM, as a display manager does at a log-out, unless another is given). */
  stop(signal?: NodeJS.Signals): Promise<void>;
}

/**
 * A private X server, so a test can signal the host itself rather than a wrapper. The server takes
 * the first display number that no other holds and says which once it accepts connections: test
 * files that start screens at the same moment, in this run or another, never meet on one.
 */
export async function startXvfb(width = 1920, height = 1080): Promise<Screen> {
  // -noreset: when its last client leaves, the server otherwise resets, and a host started again
  // at that moment cannot open the display (1 start in 40 here).
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let said = "";
  server.stderr!.on("data", (d: Buffer) => (said += d.toString()));
  const number = await new Promise<string>((ok, fail) => {
    let written = "";
    (server.stdio[3] as Readable).on("data", (d: Buffer) => {
      written += d.toString();
      if (written.endsWith("\n")) ok(written.trim());
    });
    server.once("exit", (code, signal) => fail(new Error(`Xvfb ended (${code ?? signal}) before it took a display: ${said}`)));
  });
  return {
    display: `:${number}`,
    async stop(signal: NodeJS.Signals = "SIGTERM") {
      if (server.exitCode !== null || server.signalCode !== null) return;
      const exited = new Promise((r) => server.once("exit", r));
      server.kill(signal);
      await exited;
    },
  };
}
