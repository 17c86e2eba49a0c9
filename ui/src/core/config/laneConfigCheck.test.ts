import { expect, test } from "vitest";
import { defaultLaneConfig, mergeLaneConfig } from "./laneConfig";
import { laneConfigProblem } from "./laneConfigCheck";

const KEY = "0f".repeat(32);
const stored = (changes: Record<string, unknown>) => mergeLaneConfig({ ...JSON.parse(JSON.stringify(defaultLaneConfig(KEY))), ...changes });

test("the defaults with their badge key run, and so does an upper-case key or a mode of the store's own", () => {
  expect(laneConfigProblem(stored({}))).toBeNull();
  expect(laneConfigProblem(stored({ badgeKey: KEY.toUpperCase(), mode: "pilot" }))).toBeNull();
  expect(laneConfigProblem(stored({ hardware: { printer: { type: "tcp", host: "10.0.0.9", port: 9100, columns: 48 } } }))).toBeNull();
});

test.each([
  [{ badgeKey: "zz".repeat(32) }, '"badgeKey" holds "zzzz', "64 hexadecimal digits"],
  [{ badgeKey: "ab" }, '"badgeKey" holds "ab"', "64 hexadecimal digits"],
  [{ features: { card: "no" } }, '"features.card" holds "no"', "true or false"],
  [{ laneNumber: "one" }, '"laneNumber" holds "one"', "a whole number from 1"],
  [{ terminalCode: 5 }, '"terminalCode" holds 5', "a text"],
  [{ receiptPrefix: null }, '"receiptPrefix" holds null', "a text"],
  [{ timezone: "Mars/Olympus" }, '"timezone" holds "Mars/Olympus"', 'a time zone name such as "Africa/Accra"'],
  [{ payments: { cardTimeoutSeconds: "abc" } }, '"payments.cardTimeoutSeconds" holds "abc"', "a number above 0"],
  [{ ui: { idleLockMinutes: -1 } }, '"ui.idleLockMinutes" holds -1', "a number above 0"],
  [{ storeAddress: "Tamarind Close, Osu" }, '"storeAddress" holds "Tamarind Close, Osu"', "a list of texts"],
  [{ hardware: { printer: "tcp" } }, '"hardware.printer" holds "tcp"', "a JSON object"],
  [{ hardware: { printer: { type: "tcp", host: "10.0.0.9", port: "9100" } } }, '"hardware.printer.port" holds "9100"', "a whole number from 1 to 65535"],
  [{ ui: null }, '"ui" holds null', "a JSON object"],
  [{ hardware: { drawerPin: 3 } }, '"hardware.drawerPin" holds 3', "2 or 5"],
])("%j is refused, naming the setting, what it holds and the form it needs", (changes, holds, needs) => {
  const problem = laneConfigProblem(stored(changes));
  expect(problem).toContain(`${holds}`);
  expect(problem).toContain(`where it needs ${needs}`);
  expect(problem).toMatch(/^lane\.config\.json has settings the lane cannot run with: .*Correct lane\.config\.json with the lane stopped/);
});

test("every wrong setting is named at once, and a long value is cut short", () => {
  const problem = laneConfigProblem(stored({ laneNumber: 0, features: { evat: 1 }, storeAddress: "x".repeat(100) }));
  expect(problem).toContain(
    `: "storeAddress" holds "${"x".repeat(56)}..., where it needs a list of texts; "laneNumber" holds 0, where it needs a ` +
      'whole number from 1; "features.evat" holds 1, where it needs true or false. Correct lane.config.json',
  );
});
