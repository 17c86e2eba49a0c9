import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { hostExecutable, startHost, windowEnv } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { exitOf as exitCode, expectEveryLineLogged, floodTheLog, stopWithinLimit } from "./support/standardErrorFlood";

describe("process exit codes", () => {
  test("a window that cannot open is FATAL with code 1", async () => {
    const home = mkdtempSync(join(tmpdir(), "pos-fatal-"));
    const child = spawn(hostExecutable, [], { env: windowEnv(home), stdio: "ignore" });
    expect(await exitCode(child)).toBe(1);
    expect(readFileSync(join(home, "varnetica-pos.log"), "utf8")).toMatch(
      /\[FATAL\] Varnetica POS could not run: cannot open the display/,
    );
    rmSync(home, { recursive: true, force: true });
  });

  test("a fatal signal is logged at PANIC and exits with 101", async () => {
    const host = await startHost();
    const exited = exitCode(host.process);
    host.process.kill("SIGSEGV");
    expect(await exited).toBe(101);
    expect(readFileSync(host.logFile, "utf8")).toMatch(/\[PANIC\] panicked at fatal signal:\nSIGSEGV/);
    await host.stop();
  });

  test("an ordinary stop ends with 0 within 2 s", async () => {
    const host = await startHost();
    try {
      expect(await stopWithinLimit(host.process, exitCode(host.process))).toBe(0);
    } finally {
      await host.stop();
    }
  });
});

// Standard error that nobody reads: a pipe held open (here by the lane itself) and a terminal that
// stopped reading. The page's log lines filled it, the next one waited for ever, and a stop with it.
describe("standard error that nobody reads", () => {
  const holdsItself = [
    "import os, pty, sys",
    "reader, writer = pty.openpty() if sys.argv[1] == 'pty' else os.pipe()",
    "os.set_inheritable(reader, True)",
    "os.dup2(writer, 2)",
    "os.execv(sys.argv[2], sys.argv[2:])",
  ].join("\n");

  test.each(["pipe", "pty"])("as a %s holds up neither the page's log lines nor a stop", async (kind) => {
    const home = mkdtempSync(join(tmpdir(), "pos-stderr-"));
    const child = spawn("python3", ["-c", holdsItself, kind, hostExecutable, "--dev-server"], {
      env: windowEnv(home),
      stdio: ["ignore", "pipe", "ignore"],
    });
    const exited = exitCode(child);
    try {
      await floodTheLog(child, exited);
      // A lane held by its standard error would not get there in time.
      expect(await stopWithinLimit(child, exited)).toBe(0);
      expectEveryLineLogged(home);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe("command line", () => {
  const run = (args: string[]) =>
    new Promise<{ code: number | null; out: string; err: string }>((r) => {
      const child = spawn(hostExecutable, args, { env: { PATH: process.env.PATH! } });
      let out = "";
      let err = "";
      child.stdout.on("data", (d: Buffer) => (out += d.toString()));
      child.stderr.on("data", (d: Buffer) => (err += d.toString()));
      child.once("close", (code) => r({ code, out, err }));
    });

  test("--help prints the usage and exits 0", async () => {
    const { code, out } = await run(["--help"]);
    expect(code).toBe(0);
    expect(out).toMatch(/^usage: varnetica-pos /);
  });

  // What is wrong, naming the argument and what it takes, then the usage, which has a line for each option.
  const takes = "--port takes the port to serve on, a whole number from 0 to 65535";
  test.each([
    [["--window"], '"--window" is not an option'],
    [["--port", "8080"], "--port is taken only with --dev-server"],
    [["--dev-server", "--port", "99999"], `${takes}, not "99999"`],
    [["--dev-server", "--port", "8O8O"], `${takes}, not "8O8O"`],
    [["--dev-server", "--port", "-1"], `${takes}, not "-1"`],
    [["--dev-server", "--port", ""], `${takes}, not ""`],
    [["--dev-server", "--port"], `${takes} after it`],
    [["--dev-server", "--port=8080"], `"--port=8080" is not an option: ${takes} after a blank, as in --port 8080`],
    [["--dev-server", "--port", "8080", "--port", "8081"], "--port is given twice: it is taken once"],
    [["--dev-server", "--dev-server"], "--dev-server is given twice: it is taken once"],
  ])("%j is refused saying why, with the usage", async (args, why) => {
    const { code, out, err } = await run(args);
    expect(code).toBe(2);
    expect(out).toBe("");
    const [first, ...usage] = err.split("\n");
    expect(first).toBe(`varnetica-pos: ${why}`);
    expect(usage[0]).toMatch(/^usage: varnetica-pos /);
    expect(usage.join("\n")).toContain("\n  --port N      with --dev-server: the port to serve on, a whole number from 0 to 65535\n");
  });
});

describe("setup", () => {
  test("a data folder that cannot be created is a warning, and start-up goes on", async () => {
    const home = mkdtempSync(join(tmpdir(), "pos-nodir-"));
    mkdirSync(join(home, ".local"));
    writeFileSync(join(home, ".local/share"), "a file where the folder should be");
    const host = await startHost({ home });
    const status = await host.call<{ dataDir: string; warnings: string[]; logFile: string; dbError: string }>(
      "/api/hal/lane_status",
    );
    expect(status.dataDir).toBe(join(home, ".local/share/com.varnetica.pos"));
    expect(status.warnings).toEqual([`cannot create ${status.dataDir}: Not a directory (os error 20)`]);
    expect(status.logFile).toBe(join(home, "varnetica-pos.log"));
    expect(status.dbError).not.toBeNull();
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test("no data folder that can be resolved: the error is the database error and the one warning", async ({ skip }) => {
    if (process.getuid?.() !== 0) skip("starting the host as another user needs root");
    const home = folderForAnotherUser("pos-nohome-");
    chmodSync(home, 0o777);
    // A user with no passwd entry and no HOME has no folder to resolve.
    const host = await startHost({ home, uid: 54321, env: { HOME: "" } });
    // Stopped whatever the outcome: a host left running would outlive the suite.
    try {
      const status = await host.call<{ dataDir: string | null; warnings: string[]; logFile: string; dbError: string }>(
        "/api/hal/lane_status",
      );
      const text = "no app data folder: no home folder is known for this user (HOME and XDG_DATA_HOME are unset)";
      expect(status).toEqual({ dataDir: null, dbError: text, logFile: join(home, "varnetica-pos.log"), settingsRefused: false, version: "0.8.3", warnings: [text] });
      const log = readFileSync(join(home, "varnetica-pos.log"), "utf8");
      expect(log).toMatch(/\[INFO\] Varnetica POS 0\.8\.3 starting\n/);
      expect(log).toContain(`[ERROR] ${text}\n`);
      await expect(host.call("/api/db/query", { sql: "SELECT 1", params: [] })).rejects.toBe(`database not available: ${text}`);
    } finally {
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
