import { isRecord, liveModeRefusal, type LaneConfig } from "./laneConfig";
import SETTING_FORMS from "./laneSettingForms.json";
import { UNSHOWN, UNSHOWN_ALL } from "./shownText";

/**
 * One setting of lane.config.json as laneSettingForms.json gives it: where it sits, the form it
 * needs and its bounds. The host judges a store's first file by the same table before it writes
 * anything, so a file it lets start is one the page runs.
 */
interface SettingForm {
  key: string;
  kind: string;
  needs: string;
  from?: number;
  to?: number;
  most?: number;
  lines?: number;
  values?: unknown[];
  /** What differs at a later start: the wider form a lane made with the setting runs with. */
  later?: Partial<SettingForm>;
}

/**
 * A first start judges a new lane's settings; a later start judges a lane already made, whose
 * records carry the texts it was made with, by the wider forms ("later") of the table.
 */
export type Start = "first" | "later";

const PINS_FORM = (SETTING_FORMS as SettingForm[]).find((f) => f.kind === "pins")!;

/** Texts in the order of their characters' code points, as the host sorts their bytes. */
const byCodePoints = (a: string, b: string) => {
  const [x, y] = [[...a], [...b]];
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i]!.codePointAt(0)! - y[i]!.codePointAt(0)!;
  return x.length - y.length;
};

/** A text without unshown characters, of `from` to `to` characters (code points, as the host counts them). */
const isLine = (v: unknown, from: number, to: number): v is string => {
  if (typeof v !== "string" || UNSHOWN.test(v)) return false;
  const length = [...v].length;
  return length >= from && length <= to;
};
/** A text without control characters (C0, DEL and C1): what a device's address had to be when a lane made before was made. */
const isControlFree = (v: unknown): v is string => typeof v === "string" && !/[\u0000-\u001f\u007f-\u009f]/.test(v);
const isWhole = (v: unknown, from: number, to: number) => typeof v === "number" && Number.isInteger(v) && v >= from && v <= to;
const isTimeZone = (v: unknown) => {
  if (typeof v !== "string" || v === "") return false;
  try {
    new Intl.DateTimeFormat("en", { timeZone: v });
    return true;
  } catch {
    return false;
  }
};

/** Whether `value`, spelt `written` in the file where it is a number, has the form `form` needs. */
function fits(form: SettingForm, value: unknown, written: string | undefined): boolean {
  const from = form.from ?? 0;
  const to = form.to ?? Number.MAX_SAFE_INTEGER;
  switch (form.kind) {
    case "text":
      return isLine(value, from, to);
    case "textOrNull":
      return value === null || isLine(value, from, to);
    case "texts":
      return Array.isArray(value) && value.length <= (form.lines ?? Infinity) && value.every((line) => isLine(line, from, to));
    case "anyText":
      return typeof value === "string";
    case "controlFreeText":
      return isControlFree(value);
    case "controlFreeTextOrNull":
      return value === null || isControlFree(value);
    case "anyTexts":
      return Array.isArray(value) && value.every((line) => typeof line === "string");
    case "section":
      return isRecord(value);
    case "switch":
      return typeof value === "boolean";
    case "whole":
      return isWhole(value, from, to);
    case "digits":
      return isWhole(value, from, to) && /^[0-9]+$/.test(written ?? String(value));
    case "range":
      return typeof value === "number" && value >= from && value <= to;
    case "timeOut":
      return typeof value === "number" && Number.isFinite(value) && value > 0 && value <= form.most!;
    case "oneOf":
      return form.values!.includes(value);
    case "hex64":
      return typeof value === "string" && /^[0-9a-fA-F]{64}$/.test(value);
    case "timeZone":
      return isTimeZone(value);
    default:
      throw new Error(`laneSettingForms.json: no such form ${form.kind}`);
  }
}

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

/**
 * JSON as the parser takes it, with DEL, C1, the separators and the direction controls escaped as
 * well: in a refusal they would not be seen, or would split or turn round the refusal's own text.
 */
const visibleJson = (value: unknown) =>
  JSON.stringify(value)?.replace(UNSHOWN_ALL, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);

const shown = (value: unknown, written: string | undefined): string => {
  const text = written ?? visibleJson(value) ?? String(value);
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

const countOf = (n: number, thing: string) => `${n} ${thing}${n === 1 ? "" : "s"}`;

/**
 * A badge key that is not one, without the key itself, which is the lane's secret: how long it
 * is, and the first character that is not a hexadecimal digit, counted in characters from 1.
 */
function badgeKeyHeld(key: string): string {
  const characters = [...key];
  const bad = characters.findIndex((c) => !/^[0-9a-fA-F]$/.test(c));
  if (bad >= 0) return `a text of ${countOf(characters.length, "character")} with ${JSON.stringify(characters[bad])} at character ${bad + 1}`;
  if (characters.length === 0) return "an empty text";
  return `a text of ${countOf(characters.length, "hexadecimal digit")}`;
}

/** What a value holds, as the refusal quotes it. */
const held = (form: SettingForm, value: unknown, written: string | undefined) =>
  form.kind === "hex64" && typeof value === "string" ? badgeKeyHeld(value) : shown(value, written);

/** A seed PIN that is not a text, by its kind: a number is not said, as it may be the PIN itself. */
function pinHeld(value: unknown): string {
  if (typeof value === "number") return "a number";
  if (Array.isArray(value)) return "a JSON array";
  if (isRecord(value)) return "a JSON object";
  return JSON.stringify(value);
}

/**
 * Each PIN of `seedPins` that is not one, by employee code in code order; the PINs themselves are
 * never said. Empty when every one is 4 to 8 digits.
 */
export function seedPinsWrong(pins: unknown, form: { key: string; needs: string } = PINS_FORM): string[] {
  if (!isRecord(pins)) return [`"${form.key}" holds no JSON object, where it needs ${form.needs}`];
  return Object.keys(pins)
    .filter((code) => typeof pins[code] !== "string" || !/^[0-9]{4,8}$/.test(pins[code]))
    .sort(byCodePoints)
    .map((code) =>
      typeof pins[code] === "string"
        ? `"${form.key}": the PIN of ${code} must be 4 to 8 digits`
        : `"${form.key}": the PIN of ${code} holds ${pinHeld(pins[code])}, where it needs a text of 4 to 8 digits`,
    );
}

/**
 * Why the merged settings cannot run the lane, each held to the form `start` judges it by, naming
 * each setting of the wrong form, what it holds (a number as the file spells it, from `written`)
 * and the form a first start needs; then a live lane whose integrations are switched on; null when
 * the lane runs with them. A badge key that is not there at all is left to its own refusal, and a
 * member under a section of the wrong form is not judged again.
 */
export function laneConfigProblem(cfg: LaneConfig, start: Start, written: (key: string) => string | undefined = () => undefined): string | null {
  const wrong: string[] = [];
  for (const setting of SETTING_FORMS as SettingForm[]) {
    const form = start === "later" ? { ...setting, ...setting.later } : setting;
    const { found, value } = lookUp(cfg as Record<string, unknown>, form.key);
    // The merge fills every setting a section of the right form leaves out.
    if (!found || value === undefined) continue;
    const text = typeof value === "number" ? written(form.key) : undefined;
    if (text !== undefined && !heldAsWritten(text, value as number))
      wrong.push(`"${form.key}" holds ${shown(value, text)}, a number the lane cannot hold exactly, where it needs ${form.needs}`);
    else if (form.kind === "pins") wrong.push(...seedPinsWrong(value, form));
    else if (!fits(form, value, text)) wrong.push(`"${form.key}" holds ${held(form, value, text)}, where it needs ${form.needs}`);
  }
  if (wrong.length === 0) return liveModeRefusal(cfg);
  return (
    `lane.config.json has settings the lane cannot run with: ${wrong.join("; ")}. ` +
    "Correct lane.config.json with the lane stopped, then start the lane again."
  );
}
