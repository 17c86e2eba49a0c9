// Every time the lane shows or prints: the screens, the printed receipt and the A4 documents.
// The store's clock is read in 24-hour form whatever the locale of the money texts and whatever
// zone the lane computer is set to, so the receipt, the screen and the header clock agree.

export const STORE_TIME_ZONE = "Africa/Accra";

/**
 * - "time": 21:28
 * - "dateTime": 31/01/2026, 21:28
 * - "dateTimeSeconds": 31/01/2026, 21:29:15
 * - "mediumDateTime": 31 Jan 2026, 21:28
 * - "dayMonthTime": 31 Jan, 21:28
 */
export type TimeForm = "time" | "dateTime" | "dateTimeSeconds" | "mediumDateTime" | "dayMonthTime";

const hm = { hour: "2-digit", minute: "2-digit" } as const;
const shortDate = { day: "2-digit", month: "2-digit", year: "numeric" } as const;

const FORMS: Record<TimeForm, Intl.DateTimeFormatOptions> = {
  time: hm,
  dateTime: { ...shortDate, ...hm },
  dateTimeSeconds: { ...shortDate, ...hm, second: "2-digit" },
  mediumDateTime: { day: "numeric", month: "short", year: "numeric", ...hm },
  dayMonthTime: { day: "numeric", month: "short", ...hm },
};

const formats = new Map<string, Intl.DateTimeFormat>();

/**
 * `ms` (epoch milliseconds) as the store's clock shows it. The hour cycle is pinned to 0-23:
 * asking only for "not 12-hour" lets some locales write five past midnight as 24:05.
 */
export function formatStoreTime(ms: number, form: TimeForm, timeZone: string = STORE_TIME_ZONE): string {
  const key = `${form} ${timeZone}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("en-GB", { ...FORMS[form], hourCycle: "h23", timeZone });
    formats.set(key, format);
  }
  return format.format(ms);
}
