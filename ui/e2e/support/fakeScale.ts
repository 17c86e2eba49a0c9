import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";

export interface FakeScale {
  /** The serial port to open. */
  path: string;
  process: ChildProcess;
  /** What the scale answers to the next weight requests, e.g. "S S 1.250 kg". */
  set(reply: string): void;
  stop(): void;
}

/** Starts the pty scale, which answers only when asked. */
export async function startFakeScale(reply?: string): Promise<FakeScale> {
  const child = spawn("python3", [resolve(__dirname, "fake_scale.py"), ...(reply ? [reply] : [])], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const path = await new Promise<string>((ok, fail) => {
    child.stdout!.once("data", (d: Buffer) => ok(d.toString().trim()));
    child.once("exit", (code) => fail(new Error(`fake scale exited with ${code}`)));
  });
  return { path, process: child, set: (next) => void child.stdin!.write(`${next}\n`), stop: () => child.kill("SIGTERM") };
}
