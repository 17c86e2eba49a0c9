import { expect, test } from "vitest";
import { defaultLaneConfig, mergeLaneConfig } from "./laneConfig";
import { laneConfigProblem } from "./laneConfigCheck";
import { writtenNumbers } from "./writtenNumbers";
import SHARED_CASES from "./laneSettingCases.json";
import SETTING_FORMS from "./laneSettingForms.json";
import { MAX_RESTOCKING_PCT } from "../pricing/restockingFee";

const KEY = "0f".repeat(32);
const stored = (changes: Record<string, unknown>) => mergeLaneConfig({ ...JSON.parse(JSON.stringify(defaultLaneConfig(KEY))), ...changes });

test("the defaults with their badge key run, and so does an upper-case key", () => {
  expect(laneConfigProblem(stored({}), "later")).toBeNull();
  expect(laneConfigProblem(stored({ badgeKey: KEY.toUpperCase() }), "later")).toBeNull();
  expect(laneConfigProblem(stored({ hardware: { printer: { type: "tcp", host: "10.0.0.9", port: 9100, columns: 48 } } }), "later")).toBeNull();
});

test.each([
  [{ badgeKey: "zz".repeat(32) }, '"badgeKey" holds a text of 64 characters with "z" at character 1', "64 hexadecimal digits"],
  [{ badgeKey: "ab" }, '"badgeKey" holds a text of 2 hexadecimal digits', "64 hexadecimal digits"],
  [{ features: { card: "no" } }, '"features.card" holds "no"', "true or false"],
  [{ laneNumber: "one" }, '"laneNumber" holds "one"', "a whole number from 1"],
  [{ terminalCode: 5 }, '"terminalCode" holds 5', "a text"],
  [{ receiptPrefix: null }, '"receiptPrefix" holds null', "a text"],
  [{ timezone: "Mars/Olympus" }, '"timezone" holds "Mars/Olympus"', 'a time zone name such as "Africa/Accra"'],
  [{ payments: { cardTimeoutSeconds: "abc" } }, '"payments.cardTimeoutSeconds" holds "abc"', "a number above 0, at most 2,147,483"],
  [{ ui: { idleLockMinutes: -1 } }, '"ui.idleLockMinutes" holds -1', "a number from 1 to 35,791"],
  [{ storeAddress: "Tamarind Close, Osu" }, '"storeAddress" holds "Tamarind Close, Osu"', "a list of at most 4 texts"],
  [{ hardware: { printer: "tcp" } }, '"hardware.printer" holds "tcp"', "a JSON object"],
  [{ hardware: { printer: { type: "tcp", host: "10.0.0.9", port: "9100" } } }, '"hardware.printer.port" holds "9100"', "a whole number from 1 to 65535"],
  [{ ui: null }, '"ui" holds null', "a JSON object"],
  [{ hardware: { drawerPin: 3 } }, '"hardware.drawerPin" holds 3', "2 or 5"],
])("%j is refused, naming the setting, what it holds and the form it needs", (changes, holds, needs) => {
  const problem = laneConfigProblem(stored(changes), "later");
  expect(problem).toContain(`${holds}`);
  expect(problem).toContain(`where it needs ${needs}`);
  expect(problem).toMatch(/^lane\.config\.json has settings the lane cannot run with: .*Correct lane\.config\.json with the lane stopped/);
});

test("every wrong setting is named at once, and a long value is cut short", () => {
  const problem = laneConfigProblem(stored({ laneNumber: 0, features: { evat: 1 }, storeAddress: "x".repeat(100) }), "later");
  expect(problem).toContain(
    `: "storeAddress" holds "${"x".repeat(56)}..., where it needs a list of at most 4 texts of at most 48 characters, ` +
      'without control characters; "laneNumber" holds 0, where it needs a ' +
      'whole number from 1; "features.evat" holds 1, where it needs true or false. Correct lane.config.json',
  );
});

/** The problem of a file that holds these settings, spelt as the text spells them, over the defaults. */
const ofText = (text: string) => laneConfigProblem(stored(JSON.parse(text) as Record<string, unknown>), "later", writtenNumbers(text));

// Every time-out within what a timer of the page holds (a longer one fires at once), every count
// and limit within what the lane's arithmetic holds.
test.each([
  ['{"payments":{"cardTimeoutSeconds":3000000}}', '"payments.cardTimeoutSeconds" holds 3000000, where it needs a number above 0, at most 2,147,483'],
  ['{"payments":{"cardTimeoutSeconds":1e23}}', '"payments.cardTimeoutSeconds" holds 1e23, where it needs a number above 0, at most 2,147,483'],
  ['{"payments":{"momoTimeoutSeconds":2147483.5}}', '"payments.momoTimeoutSeconds" holds 2147483.5, where it needs a number above 0, at most 2,147,483'],
  ['{"payments":{"pendingTtlMinutes":35792}}', '"payments.pendingTtlMinutes" holds 35792, where it needs a number above 0, at most 35,791'],
  ['{"ui":{"idleLockMinutes":1E5}}', '"ui.idleLockMinutes" holds 1E5, where it needs a number from 1 to 35,791'],
  ['{"hardware":{"printer":{"type":"serial","baudRate":4000001}}}', '"hardware.printer.baudRate" holds 4000001, where it needs a whole number from 1 to 4,000,000'],
  ['{"hardware":{"scale":{"type":"serial","baudRate":1e10}}}', '"hardware.scale.baudRate" holds 1e10, where it needs a whole number from 1 to 4,000,000'],
  ['{"hardware":{"printer":{"type":"tcp","columns":1001}}}', '"hardware.printer.columns" holds 1001, where it needs a whole number from 1 to 1,000'],
  ['{"shift":{"varianceToleranceMinor":9007199254740992}}', '"shift.varianceToleranceMinor" holds 9007199254740992, where it needs a whole number of pesewas from 0 to 9,007,199,254,740,991'],
  ['{"refunds":{"restockingFeePercent":30}}', '"refunds.restockingFeePercent" holds 30, where it needs a number from 0 to 25'],
])("%s is beyond what the lane holds: refused", (text, said) => {
  expect(ofText(text)).toContain(said);
});

test.each([
  ['{"laneNumber":9007199254740993}', '"laneNumber" holds 9007199254740993, a number the lane cannot hold exactly, where it needs a whole number from 1'],
  ['{"version":3.0000000000000001}', '"version" holds 3.0000000000000001, a number the lane cannot hold exactly'],
  ['{"refunds":{"restockingFeePercent":2.50000000000000001}}', '"refunds.restockingFeePercent" holds 2.50000000000000001, a number the lane cannot hold exactly'],
])("%s would be read as another number: refused, quoted as written", (text, said) => {
  expect(ofText(text)).toContain(said);
});

test("each bound itself runs, and a number spelt another way is the number it spells", () => {
  expect(
    ofText(
      '{"payments":{"cardTimeoutSeconds":2147483,"momoTimeoutSeconds":2.147483e6,"pendingTtlMinutes":35791},' +
        '"ui":{"idleLockMinutes":35791},"refunds":{"restockingFeePercent":25.0},"laneNumber":1E1,"version":1.000,' +
        '"hardware":{"printer":{"type":"serial","baudRate":4000000,"columns":1000},"drawerPin":5e0},' +
        '"shift":{"varianceToleranceMinor":9007199254740991}}',
    ),
  ).toBeNull();
  expect(ofText('{"shift":{"varianceToleranceMinor":-0}}')).toBeNull();
});

// The host judges by the same table (tests/host/lane_settings_check_test.cpp runs these cases
// too): what one lets start, the other runs, and both say it in the same words. "wrong" is what a
// first start refuses, "later" (where a case gives it) what a later start of a lane made so refuses.
type SharedCase = { title: string; text: string; wrong: string | null; later?: string | null; said?: string };
const refusal = (wrong: string | null) =>
  wrong === null ? null : `lane.config.json has settings the lane cannot run with: ${wrong}. Correct lane.config.json with the lane stopped, then start the lane again.`;
test.each(SHARED_CASES as SharedCase[])("$title: as the host says it", ({ text, wrong, later, said }) => {
  const stored = JSON.parse(text) as Record<string, unknown>;
  expect(laneConfigProblem(mergeLaneConfig(stored), "first", writtenNumbers(text)), "first start").toBe(said ?? refusal(wrong));
  expect(laneConfigProblem(mergeLaneConfig(stored), "later", writtenNumbers(text)), "later start").toBe(said ?? refusal(later === undefined ? wrong : later));
});

test("a store name of half a million characters is refused by a first start, quoted by its first 57; a lane made with it runs", () => {
  const name = "Palmbrook Grocers ".repeat(27778);
  expect(laneConfigProblem(stored({ storeName: name }), "first")).toContain(
    `"storeName" holds "${name.slice(0, 56)}..., where it needs a text of at most 40 characters, without control characters`,
  );
  expect(laneConfigProblem(stored({ storeName: name }), "later")).toBeNull();
});

test("the restocking fee's bounds are the refund's own", () => {
  const form = SETTING_FORMS.find((f) => f.key === "refunds.restockingFeePercent");
  expect([form?.kind, form?.from, form?.to]).toEqual(["range", 0, MAX_RESTOCKING_PCT]);
});
