import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { leftHome, runMark } from "./support/leftovers";
import { paced } from "./support/pace";

export const hostExecutable = resolve(__dirname, "../../build/src/varnetica-pos");

export interface RunningHost {
  base: string;
  token: string;
  home: string;
  dataDir: string;
  logFile: string;
  process: ChildProcess;
  /** POSTs to the development server with the token and unwraps {ok, result, error}. */
  call<T = unknown>(route: string, body?: unknown): Promise<T>;
  /**
   * Writes lane.config.json as the store does, by hand: once it holds the lane's settings, a page's
   * lane_config_save keeps the devices, the support address and the badge key as stored.
   */
  writeConfig(config: unknown): void;
  /** Stores a lane configuration whose printer is this loopback port: the host connects to no other. */
  usePrinterPort(port: number): Promise<void>;
  stop(): Promise<void>;
}

export interface HostOptions {
  /** Extra environment, e.g. POS_DB_KEY. */
  env?: Record<string, string>;
  /** Reuse a home folder (to start the same lane again); removed on stop only when created here. */
  home?: string;
  /** Run as this user and group id (the tests run as root), e.g. one without a passwd entry. */
  uid?: number;
  /** Runs the host through another command, as one that enters a mount namespace (support/smallDisk.ts). */
  within?(command: string, args: string[]): [string, string[]];
}

/** Starts the real host in development-server mode with a private home folder. */
export async function startHost(options: HostOptions = {}): Promise<RunningHost> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "pos-e2e-"));
  const env: Record<string, string> = {
    ...windowEnv(home),
    // The fake scale is a pseudo-terminal, which a lane in service never opens.
    POS_TEST_PTY_PORTS: "1",
    ...options.env,
  };
  const [command, args] = options.within ? options.within(hostExecutable, ["--dev-server"]) : [hostExecutable, ["--dev-server"]];
  const child = spawn(command, args, {
    env,
    stdio: ["ignore", "pipe", "pipe"],
    ...(options.uid === undefined ? {} : { uid: options.uid, gid: options.uid }),
  });
  const started = new Promise<string>((ok, fail) => {
    let out = "";
    let err = "";
    const timer = setTimeout(() => fail(new Error(`host did not start: ${err}`)), paced(30000));
    child.stderr!.on("data", (d: Buffer) => (err += d.toString()));
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const found = out.match(/development server: (\S+)/);
      if (found) {
        clearTimeout(timer);
        ok(found[1]!);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`host exited with ${code}: ${err}`));
    });
  });
  // A host too slow to say where it serves must not serve on, unseen, once its test has failed.
  const line = await started.catch(async (error: unknown) => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGKILL");
      await exited;
    }
    if (!options.home) rmSync(home, { recursive: true, force: true });
    throw error;
  });
  const url = new URL(line);
  const base = url.origin;
  const token = url.searchParams.get("token") ?? "";
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const call = async <T>(route: string, body: unknown = {}): Promise<T> => {
    const res = await fetch(base + route, {
      method: "POST",
      headers: { "content-type": "application/json", "x-pos-token": token },
      body: JSON.stringify(body),
    });
    const answer = (await res.json()) as { ok: boolean; result?: T; error?: string };
    if (!answer.ok) throw answer.error ?? `HTTP ${res.status}`;
    return answer.result as T;
  };
  return {
    base,
    token,
    home,
    dataDir,
    logFile: join(dataDir, "logs/varnetica-pos.log"),
    process: child,
    call,
    writeConfig(config: unknown) {
      writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(config, null, 2), { mode: 0o600 });
    },
    async usePrinterPort(port: number) {
      const file = join(dataDir, "lane.config.json");
      const stored = existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown> | null) : null;
      const config = stored && typeof stored === "object" ? stored : {};
      const hardware = (config.hardware ?? {}) as Record<string, unknown>;
      writeFileSync(file, JSON.stringify({ ...config, hardware: { ...hardware, printer: { type: "tcp", host: "127.0.0.1", port } } }), { mode: 0o600 });
    },
    async stop() {
      // A host killed by a signal has no exit code but has exited all the same.
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        // A host that ignores the stop must not hang the suite; its test sees the wrong exit code.
        const killer = setTimeout(() => child.kill("SIGKILL"), paced(10000));
        await exited;
        clearTimeout(killer);
      }
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface RunningWindow {
  home: string;
  /** The process the lane runs under (Xvfb's wrapper, the host below it). */
  pid: number;
  /** The lane's log file in the data folder. */
  logFile: string;
  /** The log's text so far ("" before it exists). */
  log(): string;
  stop(): Promise<void>;
}

/**
 * The environment of a host that draws a window here: the machine's PATH and a private home. The
 * cache is named as well: the graphics library keeps its shader cache in the home of the user's
 * passwd entry unless XDG_CACHE_HOME says where, whatever HOME says. The run's mark goes with it,
 * so that the run's end finds the host should its test leave it behind.
 */
export const windowEnv = (home: string, env: Record<string, string> = {}): Record<string, string> => ({
  PATH: process.env.PATH ?? "/usr/bin:/bin",
  HOME: home,
  XDG_CACHE_HOME: join(home, ".cache"),
  TMPDIR: home,
  ...runMark(),
  ...env,
});

/**
 * The process groups of the window hosts still running. Each host runs in a group of its own, so
 * that one signal reaches xvfb-run, its Xvfb and the host; but then a stop of the run (Ctrl+C, a
 * runner's SIGTERM), which reaches the run's own group, misses them: the run ends them first.
 */
const windowGroups = new Set<number>();
function endWindowGroups() {
  for (const group of windowGroups) {
    try {
      process.kill(-group, "SIGTERM");
    } catch {
      // gone already
    }
  }
}
let windowGroupsGuarded = false;
function guardWindowGroup(group: number) {
  windowGroups.add(group);
  if (windowGroupsGuarded) return;
  windowGroupsGuarded = true;
  process.on("exit", endWindowGroups);
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"] as const) {
    process.once(signal, () => {
      endWindowGroups();
      // Raised again with no listener left, it ends the run as it would have.
      process.kill(process.pid, signal);
    });
  }
}

/** Starts the real host with its window under Xvfb, in a private home folder unless one is given (kept on stop). */
export function startWindowHost(args: string[] = [], env: Record<string, string> = {}, givenHome?: string): RunningWindow {
  const home = givenHome ?? mkdtempSync(join(tmpdir(), "pos-window-"));
  const logFile = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1920x1080x24", hostExecutable, ...args], {
    env: windowEnv(home, env),
    stdio: "ignore",
    detached: true,
  });
  guardWindowGroup(child.pid!);
  return {
    home,
    pid: child.pid!,
    logFile,
    log: () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : ""),
    async stop() {
      process.kill(-child.pid!, "SIGTERM");
      windowGroups.delete(child.pid!);
      if (child.exitCode === null && child.signalCode === null) await new Promise((r) => child.once("exit", r));
      // xvfb-run may end before the lane and the web engine, which stop on the same signal.
      await leftHome(home, paced(10000));
      if (!givenHome) rmSync(home, { recursive: true, force: true });
    },
  };
}
