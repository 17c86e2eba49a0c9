import { spawn } from "node:child_process";
import { resolve } from "node:path";

/** Takes the write lock of the database file from another process; `release` gives it back. */
export async function holdWriteLock(dbFile: string): Promise<{ release(): Promise<void> }> {
  const child = spawn("python3", [resolve(__dirname, "hold_write_lock.py"), dbFile], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise<void>((ok, fail) => {
    child.stdout!.once("data", () => ok());
    child.once("exit", (code) => fail(new Error(`the lock holder exited with ${code}`)));
  });
  return {
    async release() {
      const exited = new Promise((r) => child.once("exit", r));
      child.stdin!.end();
      await exited;
    },
  };
}
