import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { startWindowHost } from "./host";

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
