import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { expect } from "vitest";
import { hostExecutable, windowEnv } from "../host";
import { leftHome } from "./leftovers";
import { paced } from "./pace";
import { startXvfb } from "./xvfb";
import { xwdToPng } from "./xwdToPng";

export interface ScreenWindow {
  dataDir: string;
  /** The lane's log so far ("" before it exists). */
  log(): string;
  /** xdotool on this screen. */
  x(...args: string[]): void;
  /**
   * A scanner's or badge reader's burst of the code and Return, to the window with the keyboard
   * focus; with `pauses` ([after, ms]) the sender stalls after that many characters, as a busy one does.
   */
  burst(code: string, pauses?: ReadonlyArray<readonly [number, number]>): void;
  /** A click at x, y, then the keys of `text` from `gapMs` after it, as a person clicks a field and types at once. */
  clickThenKeys(x: string, y: string, gapMs: number, text: string): void;
  /** A reader's burst of the code and Return, a key every `gapMs`, with a click at x, y `afterMs` into it. */
  burstAndClick(code: string, x: string, y: string, afterMs: number, gapMs: number): void;
  /** The whole screen as xwd bytes, saved as build/screenshots/<name> too. */
  shot(name: string): Buffer;
  /**
   * At a page script's step: waits for its "test: shot <step>: <what>" line, saves the screen as
   * build/screenshots/<file>, presses Pause for the script to go on, and gives <what>.
   */
  shotAtStep(step: string, file: string): Promise<string>;
  stop(): Promise<void>;
}

export interface ScreenWindowOptions {
  width: number;
  height: number;
  args?: string[];
  env?: Record<string, string>;
  /** Runs on the empty data folder before the host starts, e.g. to leave a configuration in it. */
  beforeStart?(dataDir: string): void;
  /** A home folder of the caller's, kept on stop; a private one, removed on stop, when absent. */
  home?: string;
  /** Runs the host through another command, as one that enters a mount namespace (support/smallDisk.ts). */
  within?(command: string, args: string[]): [string, string[]];
}

/**
 * The real host with its window alone on a private X screen of the design size, so screenshots
 * and xdotool's coordinates are the lane's own; a private home folder, removed on stop.
 */
export async function startScreenWindow(options: ScreenWindowOptions): Promise<ScreenWindow> {
  const screen = await startXvfb(options.width, options.height);
  const home = options.home ?? mkdtempSync(join(tmpdir(), "pos-screen-window-"));
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  if (options.beforeStart) {
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    options.beforeStart(dataDir);
  }
  const logFile = join(dataDir, "logs/varnetica-pos.log");
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const env = windowEnv(home, { DISPLAY: screen.display, ...options.env });
  const [command, args] = options.within ? options.within(hostExecutable, options.args ?? []) : [hostExecutable, options.args ?? []];
  const child = spawn(command, args, { env, stdio: "ignore" });
  const x = (...args: string[]) => void execFileSync("xdotool", args, { env });
  const shot = (name: string) => {
    const xwd = execFileSync("xwd", ["-root", "-silent"], { env, maxBuffer: 64 << 20 });
    // Playwright makes the folder for its own screenshots; this may be the run's first.
    const shots = new URL("../../../build/screenshots/", import.meta.url);
    mkdirSync(shots, { recursive: true });
    writeFileSync(new URL(name, shots), xwdToPng(xwd));
    return xwd;
  };
  return {
    dataDir,
    log,
    x,
    burst: (code, pauses = []) =>
      void execFileSync("python3", [resolve(__dirname, "reader_burst.py"), code, ...pauses.map(([after, ms]) => `${after}:${ms}`)], { env }),
    clickThenKeys: (x, y, gapMs, text) => void execFileSync("python3", [resolve(__dirname, "click_then_keys.py"), x, y, String(gapMs), text], { env }),
    burstAndClick: (code, x, y, afterMs, gapMs) =>
      void execFileSync("python3", [resolve(__dirname, "burst_and_click.py"), code, x, y, String(afterMs), String(gapMs)], { env }),
    shot,
    async shotAtStep(step, file) {
      const pattern = new RegExp(`ui: test: shot ${step}: (.*)`);
      await expect.poll(log, { timeout: paced(120000), interval: 250 }).toMatch(pattern);
      shot(file);
      x("key", "Pause");
      return log().match(pattern)![1]!;
    },
    async stop() {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
      await leftHome(home, paced(10000));
      await screen.stop();
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}
