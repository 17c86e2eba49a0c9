import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";

/** Starts the pty scale; its `path` is the serial port to open. */
export async function startFakeScale(reply?: string): Promise<{ path: string; stop(): void; process: ChildProcess }> {
  const child = spawn("python3", [resolve(__dirname, "fake_scale.py"), ...(reply ? [reply] : [])], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const path = await new Promise<string>((ok, fail) => {
    child.stdout!.once("data", (d: Buffer) => ok(d.toString().trim()));
    child.once("exit", (code) => fail(new Error(`fake scale exited with ${code}`)));
  });
  return { path, process: child, stop: () => child.kill("SIGTERM") };
}
