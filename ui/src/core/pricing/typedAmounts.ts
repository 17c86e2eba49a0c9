// Money and counts as a person types them, read exactly or refused. Nothing is rounded or
// guessed: "12.006031000137117" is a scan typed after 12.00, not GH₵12.01, "12,50" is no
// amount, not GH₵1,250.00, and "0,500" is not GH₵500.00. Digits are read as decimal text, never
// through binary fractions.

export type TypedRefusal = "empty" | "unreadable" | "negative" | "too_many_decimals" | "too_large";
export type TypedRead = { ok: true; value: number } | { ok: false; reason: TypedRefusal };

// Money may group its thousands with commas, three digits to a group after a first group that
// is a number of its own: "0,500" and "00,500" are a half written with a decimal comma, not
// GH₵500.00. The decimal mark is a point.
const GROUPED = /^(-?)([1-9]\d{0,2}(?:,\d{3})+|\d*)(?:\.(\d*))?$/;
// A count has no thousands: "1,500" may be meant as one and a half.
const UNGROUPED = /^(-?)(\d*)(?:\.(\d*))?$/;
const CURRENCY_MARK = /^(?:GH)?₵\s*/;
const PLACE_WORDS = ["no", "one", "two", "three"];

// Whole numbers of up to fifteen digits lie below 2^53, where a double holds every integer: an
// import reads two of them a row. Longer ones are read as big integers.
const SAFE_DIGITS = 15;

const refused = (reason: TypedRefusal): TypedRead => ({ ok: false, reason });

function readDecimal(text: string, shape: RegExp, places: number, limit: number, signed: boolean): TypedRead {
  if (text === "") return refused("empty");
  const m = shape.exec(text);
  const [, sign = "", whole = "", fraction] = m ?? [];
  if (!m || (whole === "" && !fraction)) return refused("unreadable");
  // A number below zero where none is taken is said as such; "-0" is no number anyone means.
  if (sign !== "" && !signed) return refused(/[1-9]/.test(whole + (fraction ?? "")) ? "negative" : "unreadable");
  if ((fraction ?? "").length > places) return refused("too_many_decimals");
  const digits = whole.replaceAll(",", "") || "0";
  const parts = (fraction ?? "").padEnd(places, "0") || "0";
  let value: number;
  if (digits.length + places <= SAFE_DIGITS) {
    value = Number(digits) * 10 ** places + Number(parts);
    if (value > limit) return refused("too_large");
  } else {
    const units = BigInt(digits) * 10n ** BigInt(places) + BigInt(parts);
    if (units > BigInt(limit)) return refused("too_large");
    value = Number(units);
  }
  return { ok: true, value: sign !== "" && value !== 0 ? -value : value };
}

/** A text that the reader refuses; an empty one is for the field's owner to judge. */
export const refuses = (read: TypedRead): boolean => !read.ok && read.reason !== "empty";

/**
 * Cedis typed as text, in minor units from 0 to `limitMinor`: blanks around it, a leading GH₵ or
 * ₵ and thousands commas are allowed, at most two decimals.
 */
export function readMoneyText(text: string, limitMinor: number): TypedRead {
  return readDecimal(text.trim().replace(CURRENCY_MARK, ""), GROUPED, 2, limitMinor, false);
}

/**
 * A count typed as text, in units of 1/10^places (milli-units for places 3), at most `limit` of
 * them, its digits ungrouped; with `signed`, a leading minus is allowed and the limit bounds the size.
 */
export function readCountText(text: string, limit: number, shape: { places?: number; signed?: boolean } = {}): TypedRead {
  return readDecimal(text.trim(), UNGROUPED, shape.places ?? 0, limit, shape.signed ?? false);
}

/**
 * What a field takes: money in minor units up to `limit`, or a count in units of 1/10^places up
 * to `limit` (negative too when `signed`).
 */
export type FieldRule = { money: true; limit: number } | { money?: false; limit: number; places?: number; signed?: boolean };

/** The field's text read by its rule's reader. */
export const readField = (rule: FieldRule, text: string): TypedRead =>
  rule.money ? readMoneyText(text, rule.limit) : readCountText(text, rule.limit, rule);

/** A whole number with its thousands grouped by commas: 100000 is "100,000". */
export const grouped = (n: number): string => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");

/** What a money field takes, said when it refuses a text: "Enter a price up to GH₵1,000,000.00 with at most two decimals." */
export const moneyRule = (what: string, limitMinor: number, fmt: (minor: number) => string): string =>
  `Enter ${what} up to ${fmt(limitMinor)} with at most two decimals.`;

/** What a count field takes, the limit in the field's own units of 1/10^places. */
export function countRule(what: string, limit: number, places = 0): string {
  const most = grouped(limit / 10 ** places);
  return places === 0 ? `Enter ${what} as a whole number up to ${most}.` : `Enter ${what} up to ${most} with at most ${PLACE_WORDS[places]} decimals.`;
}
