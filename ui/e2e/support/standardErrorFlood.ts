// A lane whose standard error nobody reads, flooded with the page's log lines and then stopped:
// shared by the tests of each way standard error can stop reading.
import type { ChildProcess } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect } from "vitest";
import { paced } from "./pace";

export type Exit = Promise<number | string | null>;

export function exitOf(child: ChildProcess): Exit {
  return new Promise((r) => child.once("exit", (code, signal) => r(code ?? signal)));
}

/** How long the lane may take to stop after SIGTERM, on an idle machine. */
const STOP_MS = 2000;

/** Sends SIGTERM and answers the exit code; a lane still running past the stop's limit fails the test. */
export async function stopWithinLimit(child: ChildProcess, exited: Exit): Promise<number | string | null> {
  const limit = paced(STOP_MS);
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the lane did not stop within ${limit} ms of SIGTERM`)), limit);
  });
  child.kill("SIGTERM");
  try {
    return await Promise.race([exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

const LINES = 120;
const filler = "x".repeat(2000);

/** Waits for the development server's address on the lane's standard output, then sends the page's log lines. */
export async function floodTheLog(child: ChildProcess, exited: Exit): Promise<void> {
  const address = await new Promise<URL>((ok, fail) => {
    let out = "";
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const found = out.match(/development server: (\S+)/);
      if (found) ok(new URL(found[1]!));
    });
    void exited.then((code) => fail(new Error(`the lane ended with ${code} before it served`)));
  });
  const token = address.searchParams.get("token")!;
  for (let i = 0; i < LINES; i++) {
    const res = await fetch(`${address.origin}/api/hal/log_line`, {
      method: "POST",
      headers: { "content-type": "application/json", "x-pos-token": token },
      body: JSON.stringify({ level: "INFO", message: `line ${i} ${filler}` }),
    });
    expect(res.status).toBe(200);
  }
}

/** The log file holds every line standard error could not take, and says so before "stopping". */
export function expectEveryLineLogged(home: string): void {
  const log = readFileSync(join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log"), "utf8");
  for (let i = 0; i < LINES; i++) expect(log).toContain(`[INFO] ui: line ${i} ${filler}\n`);
  expect(log).toMatch(/\[WARN\] standard error could not take \d+ lines of the log, which the log file holds\n.*\[INFO\] stopping\n$/);
}
