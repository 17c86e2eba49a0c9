import { scaleByPowerOfTen } from "../pricing/money";
import { isValidGtin } from "./gtin";

/** Group separator: FNC1 inside an element string as scanners transmit it. */
export const GS = "\u001d";

export interface Gs1Fields {
  raw: Record<string, string>;
  gtin?: string;
  batch?: string;
  serial?: string;
  expiry?: string;
  bestBefore?: string;
  netWeightG?: number;
  priceMinor?: number;
}

/** The two-digit AIs whose data has a fixed length. */
const FIXED_TWO_DIGIT_AIS: Readonly<Record<string, number>> = {
  "00": 18,
  "01": 14,
  "02": 14,
  "11": 6,
  "12": 6,
  "13": 6,
  "15": 6,
  "16": 6,
  "17": 6,
  "20": 2,
};

const VARIABLE_TWO_DIGIT_AIS: Readonly<Record<string, number>> = { "10": 20, "21": 20, "22": 20 };
const VARIABLE_THREE_DIGIT_AIS: Readonly<Record<string, number>> = { "240": 30, "241": 30, "400": 30 };

interface AiSpec {
  ai: string;
  /** Data length of a fixed element. */
  fixed?: number;
  /** Longest data of a variable element. */
  max?: number;
}

function identifyAi(text: string, pos: number): AiSpec | null {
  const two = text.slice(pos, pos + 2);
  const fixedTwo = FIXED_TWO_DIGIT_AIS[two];
  if (fixedTwo !== undefined) return { ai: two, fixed: fixedTwo };
  const variableTwo = VARIABLE_TWO_DIGIT_AIS[two];
  if (variableTwo !== undefined) return { ai: two, max: variableTwo };
  const four = text.slice(pos, pos + 4);
  if (/^3[123]\d\d$/.test(four)) return { ai: four, fixed: 6 };
  if (/^39[0-3]\d$/.test(four)) return { ai: four, max: 15 };
  const three = text.slice(pos, pos + 3);
  const variableThree = VARIABLE_THREE_DIGIT_AIS[three];
  if (variableThree !== undefined) return { ai: three, max: variableThree };
  return null;
}

/**
 * YYMMDD with the fixed pivot: 51 to 99 are the 1900s. A day of 00 is the month's last day.
 * Null for a date that does not exist (month 13, 31 April, letters): a misread, not an expiry.
 */
function gs1Date(data: string): string | null {
  if (!/^\d{6}$/.test(data)) return null;
  const yy = Number(data.slice(0, 2));
  const year = yy >= 51 ? 1900 + yy : 2000 + yy;
  const month = Number(data.slice(2, 4));
  if (month < 1 || month > 12) return null;
  const lastDay = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const day = data.slice(4, 6) === "00" ? lastDay : Number(data.slice(4, 6));
  if (day > lastDay) return null;
  return `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** A scaled amount the lane can hold exactly; null beyond 2^53 (a misread, never a real label). */
function exactAmount(value: number): number | null {
  return Number.isSafeInteger(value) ? value : null;
}

function readElements(text: string): Array<[string, string]> | null {
  const elements: Array<[string, string]> = [];
  let pos = text.startsWith(GS) ? 1 : 0;
  while (pos < text.length) {
    const spec = identifyAi(text, pos);
    if (!spec) return null;
    pos += spec.ai.length;
    let data: string;
    if (spec.fixed !== undefined) {
      if (text.length - pos < spec.fixed) return null;
      data = text.slice(pos, pos + spec.fixed);
      pos += spec.fixed;
      if (text[pos] === GS) pos += 1;
    } else {
      const end = text.indexOf(GS, pos);
      data = end < 0 ? text.slice(pos) : text.slice(pos, end);
      if (data.length > (spec.max ?? 0)) return null;
      pos = end < 0 ? text.length : end + 1;
    }
    elements.push([spec.ai, data]);
  }
  return elements;
}

/** Reads a GS1 element string; null when any part of it cannot be read. */
export function parseGs1(text: string, minorDigits = 2): Gs1Fields | null {
  const elements = readElements(text);
  if (!elements) return null;
  const raw: Record<string, string> = {};
  for (const [ai, data] of elements) raw[ai] = data;
  const fields: Gs1Fields = { raw };
  // A repeated AI counts once, where it last occurs, so fields come from the values kept in raw.
  const lastIndex = new Map(elements.map(([ai], i) => [ai, i]));
  const kept = elements.filter(([ai], i) => lastIndex.get(ai) === i);
  for (const [ai, data] of kept) {
    if (ai === "01" || ai === "02") {
      if (!isValidGtin(data)) return null;
      fields.gtin = data;
    } else if (ai === "10") fields.batch = data;
    else if (ai === "21") fields.serial = data;
    else if (ai === "17" || ai === "15") {
      const date = gs1Date(data);
      if (date === null) return null;
      if (ai === "17") fields.expiry = date;
      else fields.bestBefore = date;
    } else if (ai.startsWith("310") || ai.startsWith("392")) {
      // A weight or price that is not all digits has no meaning; refuse it like any other misread.
      if (!/^\d+$/.test(data)) return null;
      const decimals = Number(ai[3]);
      // Whole-number scaling: kilograms to grams in floating point would round some halves down.
      const amount = exactAmount(
        scaleByPowerOfTen(Number(data), ai.startsWith("310") ? 3 - decimals : minorDigits - decimals),
      );
      if (amount === null) return null;
      if (ai.startsWith("310")) fields.netWeightG = amount;
      else fields.priceMinor = amount;
    }
  }
  return fields;
}
