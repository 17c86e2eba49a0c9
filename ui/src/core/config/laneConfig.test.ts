import { describe, expect, test } from "vitest";
import { defaultLaneConfig, idleLockMs, liveModeBlocker, liveModeRefusal, mergeLaneConfig, NO_BADGE_KEY, storedBadgeKey } from "./laneConfig";

const KEY = "ab".repeat(32);

describe("defaultLaneConfig", () => {
  test("every default, in order", () => {
    expect(JSON.stringify(defaultLaneConfig(KEY))).toBe(
      JSON.stringify({
        version: 1,
        mode: "demo",
        storeId: "store-osu",
        storeCode: "OSU",
        storeName: "Palmbrook Grocers",
        storeAddress: ["Tamarind Close, Osu", "Accra"],
        sellerTaxId: "C0000000000",
        terminalId: "term-01",
        terminalCode: "L01",
        laneNumber: 1,
        receiptPrefix: "L01",
        fiscalDeviceId: "MRC-DEMO-01",
        timezone: "Africa/Accra",
        currency: "GHS",
        badgeKey: KEY,
        hardware: { printer: { type: "none" }, scale: { type: "simulated" }, scannerPrefix: null, drawerPin: 2 },
        ui: { openCustomerDisplay: true, kiosk: false, idleLockMinutes: 3 },
        shift: { varianceToleranceMinor: 500 },
        controlCentre: { url: defaultLaneConfig().controlCentre.url, share: true },
        payments: { pendingTtlMinutes: 30, cardTimeoutSeconds: 120, momoTimeoutSeconds: 120 },
        refunds: { restockingFeePercent: 0 },
        features: { evat: true, card: true, momo: true },
      }),
    );
  });

  test("each call gives a new record", () => {
    const a = defaultLaneConfig();
    a.hardware.printer.type = "tcp";
    a.storeAddress.push("x");
    expect(defaultLaneConfig().hardware.printer).toEqual({ type: "none" });
    expect(defaultLaneConfig().storeAddress).toHaveLength(2);
  });
});

describe("mergeLaneConfig", () => {
  test("only E-VAT stored off keeps card and mobile money on and every other default", () => {
    const merged = mergeLaneConfig({ badgeKey: KEY, features: { evat: false } });
    expect(merged).toEqual({ ...defaultLaneConfig(KEY), features: { evat: false, card: true, momo: true } });
  });

  test("a stored printer replaces the default printer whole; the rest of hardware stays", () => {
    const merged = mergeLaneConfig({ badgeKey: KEY, hardware: { printer: { type: "tcp", host: "10.0.0.9" } } });
    expect(merged.hardware).toEqual({
      printer: { type: "tcp", host: "10.0.0.9" },
      scale: { type: "simulated" },
      scannerPrefix: null,
      drawerPin: 2,
    });
  });

  test("stored scalars and arrays win; a stored key the defaults lack follows the defaults' keys", () => {
    const merged = mergeLaneConfig({ extra: { a: 1 }, storeAddress: ["One line"], mode: "training", badgeKey: KEY });
    expect(merged.storeAddress).toEqual(["One line"]);
    expect(merged.mode).toBe("training");
    expect(merged.extra).toEqual({ a: 1 });
    const keys = Object.keys(merged);
    expect(keys.indexOf("mode")).toBe(1);
    expect(keys.at(-1)).toBe("extra");
  });

  test("a section stored as something other than a record replaces the default", () => {
    expect(mergeLaneConfig({ ui: null }).ui).toBeNull();
  });

  test("the stored badge key is kept; without one there is none", () => {
    expect(mergeLaneConfig({ badgeKey: KEY }).badgeKey).toBe(KEY);
    expect(mergeLaneConfig({}).badgeKey).toBeUndefined();
  });
});

describe("the badge key a lane starts with", () => {
  test.each([
    { title: "missing", stored: {} },
    { title: "null", stored: { badgeKey: null } },
    { title: "empty", stored: { badgeKey: "" } },
    { title: "one digit, no whole byte", stored: { badgeKey: "a" } },
    { title: "a number", stored: { badgeKey: 1234 } },
  ])("refused when $title", ({ stored }) => {
    expect(() => storedBadgeKey(mergeLaneConfig(stored))).toThrow(NO_BADGE_KEY);
  });

  // A stored key that is not 64 digits is used as it decodes: refusing it would lock out its badges.
  test.each([KEY, "ab", "abc", "zz"])("kept: %s", (key) => {
    expect(storedBadgeKey(mergeLaneConfig({ badgeKey: key }))).toBe(key);
  });
});

describe("live mode", () => {
  test.each([
    { title: "all off", features: { evat: false, card: false, momo: false }, text: null },
    {
      title: "one on",
      features: { evat: false, card: true, momo: false },
      text: "Live mode needs a real connector for Card terminal, which this build does not include yet. Turn it off to use live mode.",
    },
    {
      title: "all on, in key order",
      features: { evat: true, card: true, momo: true },
      text: "Live mode needs a real connector for GRA E-VAT, Card terminal, Mobile Money prompts, which this build does not include yet. Turn them off to use live mode.",
    },
    {
      title: "truthy values count",
      features: { momo: 1, evat: "yes", card: 0 },
      text: "Live mode needs a real connector for Mobile Money prompts, GRA E-VAT, which this build does not include yet. Turn them off to use live mode.",
    },
  ])("blocker: $title", ({ features, text }) => {
    expect(liveModeBlocker(features)).toBe(text);
  });

  test("the refusal adds how to get out of it, and applies only to live mode", () => {
    const live = mergeLaneConfig({ mode: "live", features: { evat: true, card: false, momo: false } });
    expect(liveModeRefusal(live)).toBe(
      "Live mode needs a real connector for GRA E-VAT, which this build does not include yet. Turn it off to use live mode. " +
        'Set "mode" to "training" in lane.config.json, or switch the integrations off in "features".',
    );
    expect(liveModeRefusal({ ...live, features: { evat: false, card: false, momo: false } })).toBeNull();
    expect(liveModeRefusal({ ...live, mode: "demo" })).toBeNull();
  });
});

test.each([
  [3, 180_000],
  [1, 60_000],
  [0.99, 60_000],
  [0.0001, 60_000],
  [35_791, 2_147_460_000],
])("an idle lock of %d minutes waits %d ms", (minutes, ms) => {
  const cfg = defaultLaneConfig(KEY);
  expect(idleLockMs({ ...cfg, ui: { ...cfg.ui, idleLockMinutes: minutes } })).toBe(ms);
});
