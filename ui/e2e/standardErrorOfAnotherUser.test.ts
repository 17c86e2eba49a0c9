import { spawn } from "node:child_process";
import { chownSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { hostExecutable, windowEnv } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { paced } from "./support/pace";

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
  const exited = new Promise<number | string | null>((r) => child.once("exit", (code, signal) => r(code ?? signal)));
  try {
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
    const filler = "x".repeat(2000);
    for (let i = 0; i < 120; i++) {
      const res = await fetch(`${address.origin}/api/hal/log_line`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-pos-token": token },
        body: JSON.stringify({ level: "INFO", message: `line ${i} ${filler}` }),
      });
      expect(res.status).toBe(200);
    }
    const asked = performance.now();
    child.kill("SIGTERM");
    expect(await exited).toBe(0);
    // As a stop takes on a lane whose standard error reads: within 2 s, stretched on a busy machine.
    expect(performance.now() - asked).toBeLessThan(paced(2000));
    const log = readFileSync(join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log"), "utf8");
    for (let i = 0; i < 120; i++) expect(log).toContain(`[INFO] ui: line ${i} ${filler}\n`);
    expect(log).toMatch(/\[WARN\] standard error could not take \d+ lines of the log, which the log file holds\n.*\[INFO\] stopping\n$/);
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
});
