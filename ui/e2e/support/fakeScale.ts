import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";
import { createInterface } from "node:readline";

export interface FakeScale {
  /** The serial port to open. */
  path: string;
  process: ChildProcess;
  /** What the scale answers to the next weight requests, e.g. "S S 1.250 kg". */
  set(reply: string): void;
  /** Resolves once the scale has sent this reply to a request made after the call. */
  answered(reply: string): Promise<void>;
  stop(): void;
}

/** Starts the pty scale, which answers only when asked. */
export async function startFakeScale(reply?: string): Promise<FakeScale> {
  const child = spawn("python3", [resolve(__dirname, "fake_scale.py"), ...(reply ? [reply] : [])], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout! });
  const waiting = new Set<{ reply: string; done(): void }>();
  const path = await new Promise<string>((ok, fail) => {
    lines.once("line", (line) => ok(line.trim()));
    child.once("exit", (code) => fail(new Error(`fake scale exited with ${code}`)));
  });
  lines.on("line", (line) => {
    for (const w of waiting) {
      if (line === `answered ${w.reply}`) {
        waiting.delete(w);
        w.done();
      }
    }
  });
  return {
    path,
    process: child,
    set: (next) => void child.stdin!.write(`${next}\n`),
    answered: (expected) => new Promise((done) => waiting.add({ reply: expected, done })),
    stop: () => child.kill("SIGTERM"),
  };
}
