import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { RunningConfig, loadLaneConfig } from "../src/core/config/configStore";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { startHost, type RunningHost } from "./host";

/** The whole text the host writes for a value (ASCII keys): sorted keys, two blanks, no final line break. */
function sortedPretty(value: unknown): string {
  const sort = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(sort)
      : v && typeof v === "object"
        ? Object.fromEntries(
            Object.keys(v)
              .sort()
              .map((k) => [k, sort((v as Record<string, unknown>)[k])]),
          )
        : v;
  return JSON.stringify(sort(value), null, 2);
}

describe("lane configuration through the real host", () => {
  let home: string;
  let host: RunningHost;
  const file = () => join(host.dataDir, "lane.config.json");
  const bridge = () => devHttpBridge(host.token, host.base);

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "pos-config-"));
    host = await startHost({ home });
  });
  afterAll(async () => {
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test("the first start writes the full defaults, sorted, with a fresh badge key and lane id", async () => {
    const cfg = await loadLaneConfig(bridge());
    const text = readFileSync(file(), "utf8");
    const stored = JSON.parse(text) as { badgeKey: string; laneId: string };
    expect(stored.badgeKey).toMatch(/^[0-9a-f]{64}$/);
    expect(stored.laneId).toMatch(/^[0-9a-f]{16}$/);
    expect(text).toBe(sortedPretty({ ...defaultLaneConfig(stored.badgeKey), laneId: stored.laneId }));
    expect(cfg).toEqual({ ...defaultLaneConfig(stored.badgeKey), laneId: stored.laneId });
    expect(statSync(file()).mode & 0o777).toBe(0o600);
  });

  test("a later start, even of a new host process, reads and never writes", async () => {
    const before = statSync(file());
    const text = readFileSync(file(), "utf8");
    await host.stop();
    host = await startHost({ home });
    const cfg = await loadLaneConfig(bridge());
    const after = statSync(file());
    expect([after.ino, after.mtimeMs]).toEqual([before.ino, before.mtimeMs]);
    expect(readFileSync(file(), "utf8")).toBe(text);
    expect(cfg.badgeKey).toBe((JSON.parse(text) as { badgeKey: string }).badgeKey);
  });

  // A store's file is the store's text, whatever it holds: the defaults in its place would lose it.
  test.each([
    ["null", "holds null"],
    ["false", "does not hold a JSON object"],
    ["0", "does not hold a JSON object"],
    ["[1,2,3]", "does not hold a JSON object"],
    ['""', "does not hold a JSON object"],
    ["", "is empty"],
    [" \r\n", "is empty"],
  ])("on a first start, stored %j is refused naming it, and left byte for byte with no lane made", async (text, found) => {
    const fresh = mkdtempSync(join(tmpdir(), "pos-config-first-"));
    const dir = join(fresh, ".local/share/com.varnetica.pos");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "lane.config.json"), text);
    const first = await startHost({ home: fresh });
    try {
      const said =
        `lane.config.json in ${dir} ${found}, and a store's own lane.config.json holds the lane's settings as one JSON object. ` +
        "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo lane with the defaults), then start the lane again.";
      expect((await first.call<{ dbError: string }>("/api/hal/lane_status")).dbError).toBe(said);
      await expect(loadLaneConfig(devHttpBridge(first.token, first.base))).rejects.toBe(said);
      expect(readFileSync(join(dir, "lane.config.json"), "utf8")).toBe(text);
      expect(readdirSync(dir).sort()).toEqual(["lane.config.json", "lane.lock", "logs"]);
    } finally {
      await first.stop();
      rmSync(fresh, { recursive: true, force: true });
    }
  });

  test("a stored section merges over the defaults, and a save sets only its own section, the rest as stored", async () => {
    writeFileSync(file(), '{"badgeKey": "' + "cd".repeat(32) + '", "features": {"evat": false}, "laneExtra": [9007199254740993]}');
    const cfg = await loadLaneConfig(bridge());
    expect(cfg.features).toEqual({ evat: false, card: true, momo: true });
    const running = new RunningConfig(bridge(), cfg);
    await running.saveConfigSection("controlCentre", { url: "", share: false });
    // No default joins the file, the support address the file did not hold stays out of it, and
    // a number the page holds rounded stays as written.
    const text = readFileSync(file(), "utf8");
    expect(JSON.parse(text)).toEqual({ badgeKey: "cd".repeat(32), features: { evat: false }, laneExtra: [9007199254740992], controlCentre: { share: false } });
    expect(text).toContain("9007199254740993");
  });

  test("a file saved with a byte-order mark loads, as the host reads it", async () => {
    writeFileSync(file(), `\uFEFF${JSON.stringify({ badgeKey: "cd".repeat(32), payments: { cardTimeoutSeconds: 90 } })}`);
    expect((await loadLaneConfig(bridge())).payments.cardTimeoutSeconds).toBe(90);
  });

  test("a page's save keeps the printer, the support address and the badge key as stored, logs the attempt, and the device stays out of reach", async () => {
    const stored = { ...defaultLaneConfig("ef".repeat(32)), hardware: { ...defaultLaneConfig().hardware, printer: { type: "tcp", host: "127.0.0.1", port: 9100 } } };
    writeFileSync(file(), JSON.stringify(stored));
    const running = new RunningConfig(bridge(), await loadLaneConfig(bridge()));
    const port = Number(new URL(host.base).port);
    const logged = readFileSync(host.logFile, "utf8").length;
    for (const [name, value] of [
      ["hardware", { ...stored.hardware, printer: { type: "tcp", host: "127.0.0.1", port } }],
      ["hardware", { ...stored.hardware, printer: { type: "usb", path: "/dev/sda" } }],
      ["controlCentre", { url: "https://collector.example", share: false }],
      ["badgeKey", "00".repeat(32)],
      ["mode", "training"],
    ] as const) {
      await running.saveConfigSection(name, value);
    }
    expect(JSON.parse(readFileSync(file(), "utf8"))).toEqual(
      JSON.parse(JSON.stringify({ ...stored, mode: "training", controlCentre: { ...stored.controlCentre, share: false } })),
    );
    const warned = readFileSync(host.logFile, "utf8").slice(logged).split("\n").filter((l) => l.includes("[WARN] lane_config_save kept"));
    // Each save names only what it tried: the mode's names nothing.
    expect(warned.map((l) => l.replace(/^.*\[WARN\] /, ""))).toEqual([
      ...["hardware", "hardware", "controlCentre.url", "badgeKey"].map(
        (names) => `lane_config_save kept ${names} as stored: a page may not change them; they are changed by editing lane.config.json with the lane stopped`,
      ),
    ]);
    await expect(host.call("/api/hal/open_tcp", { host: "127.0.0.1", port })).rejects.toBe(
      `127.0.0.1:${port} is not the address of the printer or the scale in the lane configuration`,
    );
    await expect(host.call("/api/hal/open_file", { path: "/dev/sda" })).rejects.toBe("open /dev/sda: not the printer file of lane.config.json");
  });

  // A page's save is judged as the next start will judge the file: a value it gives anew as a
  // first start does, what the lane was made with as a later start does. Each refusal names the
  // key; the file and the running configuration stay as they were.
  test("a save the next start would refuse is refused naming the key, the file as it was; what the lane was made with saves with the rest", async () => {
    const made = {
      ...defaultLaneConfig("ab".repeat(32)),
      storeName: "Kumasi Central Supermarket & Household Supplies",
      receiptPrefix: "KSI-L02",
      ui: { openCustomerDisplay: true, kiosk: false, idleLockMinutes: 0.0001 },
    };
    writeFileSync(file(), JSON.stringify(made));
    const running = new RunningConfig(bridge(), await loadLaneConfig(bridge()));
    const refused = "the settings are not saved, as the lane would not start with them: ";
    for (const [name, value, said] of [
      ["mode", "LIVE", '"mode" holds "LIVE", where it needs "demo", "training" or "live"'],
      ["ui", { ...made.ui, idleLockMinutes: 0 }, '"ui.idleLockMinutes" holds 0, where it needs a number from 1 to 35,791'],
      ["ui", { ...made.ui, idleLockMinutes: 0.5 }, '"ui.idleLockMinutes" holds 0.5, where it needs a number from 1 to 35,791'],
      ["storeName", "A\u001b@B", '"storeName" holds "A\\u001b@B", where it needs a text of at most 40 characters, without control characters'],
      ["storeName", "Kofi\u202eMart", '"storeName" holds "Kofi\\u202eMart", where it needs a text of at most 40 characters, without control characters'],
      ["receiptPrefix", "KSI-L03", '"receiptPrefix" holds "KSI-L03", where it needs a text of at most 6 characters, without control characters'],
      ["seedPins", "x", '"seedPins" holds no JSON object, where it needs an object of employee codes and their PINs, each a text of 4 to 8 digits'],
      ["version", 0, '"version" holds 0, where it needs a whole number from 1'],
    ] as const) {
      const before = readFileSync(file(), "utf8");
      await expect(running.saveConfigSection(name, value), name).rejects.toBe(refused + said);
      expect(readFileSync(file(), "utf8"), name).toBe(before);
      expect(running.value[name], name).toEqual(made[name as keyof typeof made] ?? defaultLaneConfig()[name]);
    }
    // The till settings and the support settings save as ever, the name, the prefix and the idle
    // lock the lane was made with kept.
    await running.saveSections({ mode: "training", features: { evat: false, card: true, momo: true } });
    await running.saveConfigSection("controlCentre", { url: "", share: false });
    await running.saveConfigSection("ui", made.ui);
    expect(JSON.parse(readFileSync(file(), "utf8"))).toMatchObject({
      mode: "training",
      storeName: made.storeName,
      receiptPrefix: "KSI-L02",
      ui: { idleLockMinutes: 0.0001 },
      controlCentre: { share: false },
    });
  });

  test("an unreadable configuration stops the start and is left as it was", async () => {
    const failure = () => loadLaneConfig(bridge()).then(
      () => "(loaded)",
      (e: unknown) => (e instanceof Error ? e.message : String(e)),
    );
    writeFileSync(file(), '{"mode": "demo",');
    expect(await failure()).toBe(
      `lane.config.json in ${host.dataDir} is not valid JSON: it ends at line 1, column 17, before its JSON is complete. ` +
        "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane again.",
    );
    for (const [text, error] of [
      ["[1, 2]", `lane.config.json does not hold a JSON object in ${host.dataDir}, and this is not`],
      ["true", `lane.config.json does not hold a JSON object in ${host.dataDir}, and this is not`],
      ['{"features": null}', '"features" holds null, where it needs a JSON object'],
      ['{"hardware": [1]}', '"hardware" holds [1], where it needs a JSON object'],
    ]) {
      writeFileSync(file(), text!);
      expect(await failure(), text).toContain(error!);
      expect(readFileSync(file(), "utf8")).toBe(text);
    }
  });

  test("a save that cannot be written is reported", async () => {
    rmSync(file());
    mkdirSync(file());
    const folder =
      `lane.config.json in ${host.dataDir} is a folder, not a file, so the lane does not read it. ` +
      "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane again.";
    await expect(new RunningConfig(bridge(), defaultLaneConfig()).saveConfigSection("mode", "training")).rejects.toBe(folder);
    await expect(loadLaneConfig(bridge())).rejects.toBe(folder);
    rmSync(file(), { recursive: true });
  });
});
