// One lane per data folder: a second start on a folder that a running lane holds (a double click,
// a second service) ends with its message and exit code 3, and the first lane goes on.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, test } from "vitest";
import { hostExecutable, startHost, startWindowHost, windowEnv } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { giveTo, notRoot, whyNoOtherOwner } from "./support/otherUsers";

const refusal = (dataDir: string) =>
  `Varnetica POS is already running on the lane in ${dataDir}; this second start ends. Use the lane that is running ` +
  "(its window, or the address its development server printed), or stop it before starting the lane again.";

// A start that should have ended and did not must not outlive its test, nor its folder a failed one.
const started: ChildProcess[] = [];
const folders: string[] = [];
afterEach(async () => {
  for (const child of started.splice(0)) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGKILL");
    await exited;
  }
  for (const folder of folders.splice(0)) rmSync(folder, { recursive: true, force: true });
});

/** Runs the host (under Xvfb when `window`) on the given home until it exits; its exit code and standard error. */
function secondStart(home: string, window: boolean, user?: { uid: number; gid: number }): Promise<{ code: number | null; stderr: string }> {
  const command = window ? ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", hostExecutable] : [hostExecutable, "--dev-server"];
  const child = spawn(command[0]!, command.slice(1), {
    env: windowEnv(home),
    stdio: ["ignore", "ignore", "pipe"],
    ...user,
  });
  started.push(child);
  let stderr = "";
  child.stderr!.on("data", (d: Buffer) => (stderr += d.toString()));
  return new Promise((r) => child.once("exit", (code) => r({ code, stderr })));
}

test("a second development server on the lane's folder ends with its message; the first serves on", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-twice-"));
  folders.push(home);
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

// Root opens any lane.lock whatever its mode and owner: the lane runs as another user here.
const laneUser = notRoot(54321);

test.for([
  ["a folder", false, (lock: string) => mkdirSync(join(lock, "in-the-way"), { recursive: true })],
  ["root's, with mode 000 (left by a start under sudo)", true, (lock: string) => (writeFileSync(lock, ""), chmodSync(lock, 0), giveTo(lock, 0))],
  ["another user's", true, (lock: string) => (writeFileSync(lock, "", { mode: 0o644 }), giveTo(lock, 4242))],
] as const)(
  "a lane.lock that is %s stops every start on the folder, said on standard error and in the lane's log",
  async ([, ofAnotherOwner, leave], { skip }) => {
    const cannot = ofAnotherOwner ? whyNoOtherOwner() : undefined;
    if (cannot) skip(cannot);
    const home = folderForAnotherUser("pos-lock-");
    folders.push(home);
    const dataDir = join(home, ".local/share/com.varnetica.pos");
    mkdirSync(dataDir, { recursive: true });
    for (const dir of [home, join(home, ".local"), join(home, ".local/share"), dataDir]) chownSync(dir, laneUser.uid, laneUser.gid);
    const lock = join(dataDir, "lane.lock");
    leave(lock);
    const refusal =
      `cannot lock ${lock} \\((?:Permission denied|Is a directory) \\(os error \\d+\\)\\), which keeps a second start off this lane, so the ` +
      `lane does not start\\. Stop every Varnetica POS on this data folder, remove ${lock} `;
    for (const start of ["first", "second"]) {
      const refused = await secondStart(home, false, laneUser);
      expect(refused.code, start).toBe(1);
      expect(refused.stderr, start).toMatch(new RegExp(`\\[FATAL\\] Varnetica POS could not run: ${refusal}`));
    }
    expect(readFileSync(join(dataDir, "logs/varnetica-pos.log"), "utf8").match(new RegExp(refusal, "g"))).toHaveLength(2);
    expect(existsSync(join(dataDir, "lane.db")), "no start reached the database").toBe(false);
  },
);
