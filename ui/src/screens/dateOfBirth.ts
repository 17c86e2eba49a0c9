import { parseDayMonthYear } from "./dayMonthYear";

/** A date of birth typed as day, month, year (any separators) to "YYYY-MM-DD", or null. */
export const parseDob = parseDayMonthYear;

const longBritish = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" });

/** The latest birth date old enough for `years` on `now`'s UTC day; 29 February in a common year rolls to 1 March. */
export function bornOnOrBefore(years: number, now: Date): string {
  return longBritish.format(new Date(Date.UTC(now.getUTCFullYear() - years, now.getUTCMonth(), now.getUTCDate())));
}
