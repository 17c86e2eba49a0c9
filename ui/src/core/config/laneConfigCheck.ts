import { isRestockingPct } from "../pricing/restockingFee";
import { isRecord } from "./laneConfig";

/** One setting of lane.config.json: where it sits, the form it needs, and the test of that form. */
interface SettingForm {
  key: string;
  needs: string;
  fits: (value: unknown) => boolean;
}

const isText = (v: unknown) => typeof v === "string";
const isWhole = (from: number, to = Number.MAX_SAFE_INTEGER) => (v: unknown) =>
  typeof v === "number" && Number.isInteger(v) && v >= from && v <= to;
const isAbove0 = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;
const isBoolean = (v: unknown) => typeof v === "boolean";
const isTimeZone = (v: unknown) => {
  if (typeof v !== "string" || v === "") return false;
  try {
    new Intl.DateTimeFormat("en", { timeZone: v });
    return true;
  } catch {
    return false;
  }
};

const TEXT = "a text";
const SWITCH = "true or false";
const SECTION = "a JSON object";
const text = (key: string): SettingForm => ({ key, needs: TEXT, fits: isText });
const section = (key: string): SettingForm => ({ key, needs: SECTION, fits: isRecord });
const flag = (key: string): SettingForm => ({ key, needs: SWITCH, fits: isBoolean });
/** The longest wait the page's timers hold: a longer one fires at once. */
const MAX_TIMER_MS = 2_147_483_647;
/** A time-out counted in units of `unitMs` (a minute, a second), held to what a timer holds. */
const timeOut = (key: string, unitMs: number): SettingForm => {
  const most = Math.floor(MAX_TIMER_MS / unitMs);
  return { key, needs: `a number above 0, at most ${most.toLocaleString("en")}`, fits: (v) => isAbove0(v) && (v as number) <= most };
};
/** The fastest serial speed the host sets. */
const MAX_BAUD_RATE = 4_000_000;
const BAUD_RATE = "a whole number from 1 to 4,000,000";

/**
 * Every setting the lane reads, in the file's order; a section's members follow the section. The
 * printer's and the scale's members are judged where the file gives them.
 */
const SETTING_FORMS: SettingForm[] = [
  { key: "version", needs: "a whole number from 1", fits: isWhole(1) },
  text("mode"),
  text("storeId"),
  text("storeCode"),
  text("storeName"),
  { key: "storeAddress", needs: "a list of texts", fits: (v) => Array.isArray(v) && v.every(isText) },
  text("sellerTaxId"),
  text("terminalId"),
  text("terminalCode"),
  { key: "laneNumber", needs: "a whole number from 1", fits: isWhole(1) },
  text("receiptPrefix"),
  text("fiscalDeviceId"),
  { key: "timezone", needs: 'a time zone name such as "Africa/Accra"', fits: isTimeZone },
  text("currency"),
  { key: "badgeKey", needs: "64 hexadecimal digits", fits: (v) => typeof v === "string" && /^[0-9a-fA-F]{64}$/.test(v) },
  section("hardware"),
  section("hardware.printer"),
  text("hardware.printer.type"),
  text("hardware.printer.host"),
  { key: "hardware.printer.port", needs: "a whole number from 1 to 65535", fits: isWhole(1, 65535) },
  text("hardware.printer.path"),
  { key: "hardware.printer.baudRate", needs: BAUD_RATE, fits: isWhole(1, MAX_BAUD_RATE) },
  // Far beyond any receipt printer's line, and a receipt of such lines stays far within what a write to it may carry.
  { key: "hardware.printer.columns", needs: "a whole number from 1 to 1,000", fits: isWhole(1, 1000) },
  section("hardware.scale"),
  text("hardware.scale.type"),
  text("hardware.scale.path"),
  { key: "hardware.scale.baudRate", needs: BAUD_RATE, fits: isWhole(1, MAX_BAUD_RATE) },
  { key: "hardware.scannerPrefix", needs: "a text or null", fits: (v) => v === null || isText(v) },
  { key: "hardware.drawerPin", needs: "2 or 5", fits: (v) => v === 2 || v === 5 },
  section("ui"),
  flag("ui.openCustomerDisplay"),
  flag("ui.kiosk"),
  timeOut("ui.idleLockMinutes", 60_000),
  section("shift"),
  { key: "shift.varianceToleranceMinor", needs: "a whole number of pesewas from 0 to 9,007,199,254,740,991", fits: isWhole(0) },
  section("controlCentre"),
  text("controlCentre.url"),
  flag("controlCentre.share"),
  section("payments"),
  timeOut("payments.pendingTtlMinutes", 60_000),
  timeOut("payments.cardTimeoutSeconds", 1000),
  timeOut("payments.momoTimeoutSeconds", 1000),
  section("refunds"),
  // The refund's own rule: a fee it refuses must never be pre-selected on every refund.
  { key: "refunds.restockingFeePercent", needs: "a number from 0 to 25", fits: isRestockingPct },
  section("features"),
  flag("features.evat"),
  flag("features.card"),
  flag("features.momo"),
];

/** Where a dotted key leads in the record, or nothing when a section on the way is not an object. */
function lookUp(record: Record<string, unknown>, key: string): { found: boolean; value?: unknown } {
  let at: unknown = record;
  for (const part of key.split(".")) {
    if (!isRecord(at)) return { found: false };
    if (!Object.hasOwn(at, part)) return { found: false };
    at = at[part];
  }
  return { found: true, value: at };
}

const shown = (value: unknown, written: string | undefined): string => {
  const text = written ?? JSON.stringify(value) ?? String(value);
  return text.length > 60 ? `${text.slice(0, 57)}...` : text;
};

/** A JSON number's value as one text: sign, significant digits, and the power of ten of the last. */
function decimalValue(text: string): string {
  const parts = /^(-?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/.exec(text);
  if (!parts) return text;
  const [, sign, whole, fraction = "", exponent = "0"] = parts;
  const digits = (whole! + fraction).replace(/^0+/, "");
  const significant = digits.replace(/0+$/, "");
  if (significant === "") return "0";
  // Exponents are BigInts: the file may spell one of any length.
  const power = BigInt(exponent) - BigInt(fraction.length) + BigInt(digits.length - significant.length);
  return `${sign}${significant}e${power}`;
}

/** Whether the page holds the number as written: 3.0000000000000001 and 2^53 + 1 it would read as another. */
const heldAsWritten = (written: string, value: number) => decimalValue(written) === decimalValue(String(value));

/**
 * Why the merged settings cannot run the lane, naming each setting of the wrong form, what it
 * holds (a number as the file spells it, from `written`) and the form it needs; null when every
 * one fits. A badge key that is not there at all is left to its own refusal, and a member under a
 * section of the wrong form is not judged again.
 */
export function laneConfigProblem(cfg: Record<string, unknown>, written: (key: string) => string | undefined = () => undefined): string | null {
  const wrong: string[] = [];
  for (const form of SETTING_FORMS) {
    const { found, value } = lookUp(cfg, form.key);
    // The merge fills every setting a section of the right form leaves out.
    if (!found || value === undefined) continue;
    const text = typeof value === "number" ? written(form.key) : undefined;
    if (text !== undefined && !heldAsWritten(text, value as number))
      wrong.push(`"${form.key}" holds ${shown(value, text)}, a number the lane cannot hold exactly, where it needs ${form.needs}`);
    else if (!form.fits(value)) wrong.push(`"${form.key}" holds ${shown(value, text)}, where it needs ${form.needs}`);
  }
  if (wrong.length === 0) return null;
  return (
    `lane.config.json has settings the lane cannot run with: ${wrong.join("; ")}. ` +
    "Correct lane.config.json with the lane stopped, then start the lane again."
  );
}
