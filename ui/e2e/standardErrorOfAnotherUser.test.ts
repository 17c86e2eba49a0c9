import { spawn } from "node:child_process";
import { chownSync, rmSync } from "node:fs";
import { expect, test } from "vitest";
import { hostExecutable, windowEnv } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { exitOf, expectEveryLineLogged, floodTheLog, stopWithinLimit } from "./support/standardErrorFlood";

// `sudo -u <lane user> scripts/run.sh` from an admin's terminal: the terminal is the admin's, which
// the lane may not open again as a description of its own that does not block. Once the terminal
// stopped reading, a write to it waited: log_line stopped answering after a few lines, a stop did
// not end the lane, and the log file lacked the lines.
const LANE_USER = 54321;
const onAdminsTerminal = [
  "import os, pty, sys",
  // Root's terminal, which nobody reads: held open by the lane itself.
  "reader, writer = pty.openpty()",
  "os.set_inheritable(reader, True)",
  "os.dup2(writer, 2)",
  "os.setgroups([])",
  "os.setgid(int(sys.argv[1]))",
  "os.setuid(int(sys.argv[1]))",
  "os.execv(sys.argv[2], sys.argv[2:])",
].join("\n");

test("a terminal of another user that stopped reading holds neither the page's log lines nor a stop", async ({ skip }) => {
  if (process.getuid?.() !== 0) skip("running the lane as another user on root's terminal needs root");
  const home = folderForAnotherUser("pos-stderr-user-");
  chownSync(home, LANE_USER, LANE_USER);
  const child = spawn("python3", ["-c", onAdminsTerminal, String(LANE_USER), hostExecutable, "--dev-server"], {
    env: windowEnv(home),
    stdio: ["ignore", "pipe", "ignore"],
  });
  const exited = exitOf(child);
  try {
    await floodTheLog(child, exited);
    expect(await stopWithinLimit(child, exited)).toBe(0);
    expectEveryLineLogged(home);
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
});
