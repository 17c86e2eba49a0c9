// A reload of the window while a printer holds up a write: the window's main loop closes the old
// page's links without waiting for that write, so the new page loads and boots while the write is
// still under way (the printer takes its bytes slowly, so the write never times out meanwhile).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { expect, test } from "vitest";
import { startWindowHost } from "./host";
import { webProcesses } from "./support/webProcesses";

const STUCK_BYTES = 2 << 20;

test("a reload while the printer holds up a write boots the new page before that write ends", { timeout: 600000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-window-stuck-"));
  const printer = spawn("python3", [resolve(__dirname, "support/slow_printer.py")], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: printer.stdout! });
  let path = "";
  let marked = 0;
  lines.on("line", (line) => {
    if (!path) path = line;
    else if (line.startsWith("marked ")) marked = Number(line.slice(7));
  });
  const booted = (log: string) => log.match(/\] ui: BOOT_OK sign-in screen shown/g)?.length ?? 0;
  try {
    await expect.poll(() => path, { timeout: 30000 }).not.toBe("");
    // The first start makes the lane and its configuration; the printer is then set by hand.
    const first = startWindowHost([], {}, home);
    const config = join(home, ".local/share/com.varnetica.pos/lane.config.json");
    try {
      await expect.poll(() => booted(first.log()), { timeout: 90000, interval: 250 }).toBe(1);
      await expect.poll(() => existsSync(config), { timeout: 30000 }).toBe(true);
    } finally {
      await first.stop();
    }
    const stored = JSON.parse(readFileSync(config, "utf8"));
    writeFileSync(config, JSON.stringify({ ...stored, hardware: { ...stored.hardware, printer: { type: "file", path } } }), { mode: 0o600 });

    const script = join(home, "page.js");
    writeFileSync(
      script,
      `(async () => {
        const ipc = window.__POS_IPC__;
        const handle = await ipc.invoke("hal_open_file", { path: ${JSON.stringify(path)}, onEvent: ipc.channel(() => undefined) });
        ipc.invoke("hal_write", { handle, data: new Array(${STUCK_BYTES}).fill(0xa5) }).catch(() => undefined);
      })();`,
    );
    // The log goes on from the first start's.
    const before = booted(readFileSync(first.logFile, "utf8"));
    const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script }, home);
    try {
      await expect.poll(() => marked, { timeout: 90000, interval: 100 }).toBeGreaterThan(0);
      await expect.poll(() => booted(lane.log()), { timeout: 90000, interval: 250 }).toBe(before + 1);
      // The page's process ends and the window loads the page again, closing the old page's links.
      const pages = webProcesses(lane.pid);
      expect(pages).toHaveLength(1);
      process.kill(pages[0]!, "SIGKILL");
      await expect.poll(() => booted(lane.log()), { timeout: 120000, interval: 250 }).toBe(before + 2);
      // The old page's write was still under way: the main loop did not wait for it.
      expect(marked).toBeLessThan(STUCK_BYTES);
      printer.stdin!.write("drain\n");
    } finally {
      await lane.stop();
    }
  } finally {
    printer.stdin!.end();
    printer.kill();
    rmSync(home, { recursive: true, force: true });
  }
});
