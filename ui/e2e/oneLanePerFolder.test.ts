// One lane per data folder: a second start on a folder that a running lane holds (a double click,
// a second service) ends with its message and exit code 3, and the first lane goes on.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { hostExecutable, startHost, startWindowHost, windowEnv } from "./host";

const refusal = (dataDir: string) =>
  `Varnetica POS is already running on the lane in ${dataDir}; this second start ends. Use the window that is open, ` +
  "or close it before starting the lane again.";

/** Runs the host (under Xvfb when `window`) on the given home until it exits; its exit code and standard error. */
function secondStart(home: string, window: boolean): Promise<{ code: number | null; stderr: string }> {
  const command = window ? ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", hostExecutable] : [hostExecutable, "--dev-server"];
  const child = spawn(command[0]!, command.slice(1), { env: windowEnv(home), stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (d: Buffer) => (stderr += d.toString()));
  return new Promise((r) => child.once("exit", (code) => r({ code, stderr })));
}

test("a second development server on the lane's folder ends with its message; the first serves on", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-twice-"));
  const first = await startHost({ home });
  const second = await secondStart(home, false);
  expect(second.code).toBe(3);
  expect(second.stderr).toContain(`[ERROR] ${refusal(first.dataDir)}\n`);
  expect(readFileSync(first.logFile, "utf8")).toContain(`[ERROR] ${refusal(first.dataDir)}\n`);
  expect((await first.call<{ dbError: string | null }>("/api/hal/lane_status")).dbError).toBeNull();
  await first.stop();
  // Once the first has ended, the folder is free again.
  const again = await startHost({ home });
  await again.stop();
  rmSync(home, { recursive: true, force: true });
});

test("a second window on the lane's folder ends with its message, and so does a development server", async () => {
  const first = startWindowHost();
  const dataDir = join(first.home, ".local/share/com.varnetica.pos");
  await expect.poll(() => first.log(), { timeout: 30000 }).toContain("[INFO] database ready");
  for (const window of [true, false]) {
    const second = await secondStart(first.home, window);
    expect(second.code, window ? "window" : "development server").toBe(3);
    expect(second.stderr).toContain(refusal(dataDir));
  }
  expect(first.log().split(refusal(dataDir)).length - 1).toBe(2);
  expect(existsSync(join(dataDir, "lane.lock"))).toBe(true);
  await first.stop();
});
