import { describe, expect, test } from "vitest";
import { enabledTender, MARKET_GH, selectMarket } from "./market";

describe("market selection", () => {
  test("E-VAT off gives a copy without stamping and leaves MARKET_GH alone", () => {
    const market = selectMarket(false);
    expect(market.fiscal.mode).toBe("none");
    expect({ ...market, fiscal: { ...market.fiscal, mode: "clearance" } }).toEqual(MARKET_GH);
    expect(MARKET_GH.fiscal.mode).toBe("clearance");
    expect(selectMarket(true)).toBe(MARKET_GH);
    expect(Object.isFrozen(market.fiscal)).toBe(true);
  });

  test("the constant cannot be changed in place", () => {
    expect(() => {
      (MARKET_GH.fiscal as { mode: string }).mode = "none";
    }).toThrow(TypeError);
    expect(Object.isFrozen(MARKET_GH.tax.classes.STD?.components[0])).toBe(true);
  });
});

describe("enabledTender", () => {
  test("finds the mobile-money row", () => {
    expect(enabledTender(MARKET_GH, "mobile_money")).toMatchObject({ label: "Mobile Money", minAmount: 100, electronic: true });
  });

  test.each([
    ["a kind no row has", MARKET_GH, "cheque"],
    ["a switched-off tender", { ...MARKET_GH, tenders: MARKET_GH.tenders.map((t) => ({ ...t, enabled: t.kind !== "card" })) }, "card"],
  ])("refuses %s", (_title, market, kind) => {
    expect(() => enabledTender(market, kind)).toThrow(`tender ${kind} is not enabled in market GH`);
  });
});
