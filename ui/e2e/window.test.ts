import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { hostExecutable, startWindowHost } from "./host";
import { pageBundle } from "./support/pageBundle";
import { startXvfb } from "./support/xvfb";

// The real window under Xvfb: the page's own log_line proves the scheme, the policy and the bridge.
test("the window's page reaches the host through the bridge", async () => {
  const lane = startWindowHost();
  try {
    await expect.poll(lane.log, { timeout: 45000, interval: 200 }).toMatch(/\[INFO\] ui: boot: Varnetica POS 0\.8\.3, data /);
    const text = lane.log();
    expect(text).toMatch(/\[INFO\] data folder /);
    expect(text).toMatch(/\[INFO\] one screen: customer display not opened/);
    expect(readFileSync(join(lane.home, "varnetica-pos.log"), "utf8")).toMatch(/\[INFO\] Varnetica POS 0\.8\.3 starting\n/);
    // The web view keeps its storage inside the data folder, which stays private all the same.
    expect(statSync(join(lane.home, ".local/share/com.varnetica.pos")).mode & 0o777).toBe(0o700);
  } finally {
    await lane.stop();
  }
});

test("a stop signal ends the window's loop: the log says stopping, the database is merged, exit code 0", async () => {
  const screen = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), "pos-window-stop-"));
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  const log = join(dataDir, "logs/varnetica-pos.log");
  try {
    for (const signal of ["SIGTERM", "SIGINT"] as const) {
      rmSync(log, { force: true });
      const child = spawn(hostExecutable, [], { env: { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, TMPDIR: home, DISPLAY: screen.display }, stdio: "ignore" });
      await expect.poll(() => (existsSync(log) ? readFileSync(log, "utf8") : ""), { timeout: 45000, interval: 200 }).toMatch(/ui: boot: Varnetica POS/);
      const exited = new Promise<number | string | null>((r) => child.once("exit", (code, sig) => r(code ?? sig)));
      child.kill(signal);
      expect(await exited).toBe(0);
      expect(readFileSync(log, "utf8").trimEnd()).toMatch(/\[INFO\] stopping$/);
      // A closed connection checkpoints its write-ahead log into the database file.
      expect(existsSync(join(dataDir, "lane.db-wal")) ? statSync(join(dataDir, "lane.db-wal")).size : 0).toBe(0);
    }
  } finally {
    await screen.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test("an admin walks the whole back office in the window and downloads the import template", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-window-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/backOfficeInWindow.ts"));
  const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script });
  try {
    await expect
      .poll(lane.log, { timeout: 90000, interval: 250 })
      .toMatch(/\[INFO\] ui: test: back office sections: Products & prices, Categories, Staff, Store details & logo, Till settings, Help & feedback/);
    const saved = join(lane.home, "Downloads", "Varnetica-POS-products-template.xlsx");
    await expect.poll(() => existsSync(saved), { timeout: 15000 }).toBe(true);
    expect(readFileSync(saved).subarray(0, 2).toString("latin1")).toBe("PK");
    await expect.poll(lane.log).toContain(`[INFO] download saved: ${saved}`);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
