import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";

export interface Screen {
  display: string;
  stop(): Promise<void>;
}

/** A private X server, so a test can signal the host itself rather than a wrapper. */
export async function startXvfb(width = 1920, height = 1080): Promise<Screen> {
  for (let n = 90 + Math.floor(Math.random() * 400); ; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    // -noreset: when its last client leaves, the server otherwise resets, and a host started again
    // at that moment cannot open the display (1 start in 40 here).
    const server: ChildProcess = spawn("Xvfb", [`:${n}`, "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset"], { stdio: "ignore" });
    const up = await new Promise<boolean>((ok) => {
      const started = Date.now();
      const poll = setInterval(() => {
        if (existsSync(`/tmp/.X11-unix/X${n}`)) {
          clearInterval(poll);
          ok(true);
        } else if (server.exitCode !== null || Date.now() - started > 10000) {
          clearInterval(poll);
          ok(false);
        }
      }, 20);
    });
    if (!up) {
      server.kill("SIGKILL");
      continue;
    }
    return {
      display: `:${n}`,
      async stop() {
        if (server.exitCode !== null) return;
        const exited = new Promise((r) => server.once("exit", r));
        server.kill("SIGTERM");
        await exited;
      },
    };
  }
}
