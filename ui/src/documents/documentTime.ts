const formats = new Map<string, Intl.DateTimeFormat>();

/** "31 Jan 2026, 08:05": a medium date and a short time, in `timeZone` or the computer's own. */
export function documentTime(ms: number, timeZone?: string): string {
  const key = timeZone ?? "";
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("en-GB", { dateStyle: "medium", timeStyle: "short", timeZone });
    formats.set(key, format);
  }
  return format.format(ms);
}
