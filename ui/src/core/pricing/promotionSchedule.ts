import type { ScheduleWindow } from "./promotionTypes";

const WEEKDAYS: Readonly<Record<string, number>> = { Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6, Sun: 7 };

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(timezone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(timezone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat("en-US", {
      timeZone: timezone,
      weekday: "short",
      hour: "2-digit",
      minute: "2-digit",
      hourCycle: "h23",
    });
    formatters.set(timezone, formatter);
  }
  return formatter;
}

/** Weekday (1 = Monday … 7 = Sunday) and minute of the day of `now` in the store's zone. */
export function storeLocalTime(now: number, timezone: string): { weekday: number; minute: number } {
  let weekday = 0;
  let hour = 0;
  let minute = 0;
  for (const part of formatterFor(timezone).formatToParts(now)) {
    if (part.type === "weekday") weekday = WEEKDAYS[part.value] ?? 0;
    else if (part.type === "hour") hour = Number(part.value);
    else if (part.type === "minute") minute = Number(part.value);
  }
  return { weekday, minute: hour * 60 + minute };
}

function minutesOf(time: string): number {
  const [hours, minutes] = time.split(":");
  return Number(hours) * 60 + Number(minutes);
}

function onDay(window: ScheduleWindow, day: number): boolean {
  return window.days == null || window.days.includes(day);
}

function windowMatches(window: ScheduleWindow, weekday: number, minute: number): boolean {
  const from = minutesOf(window.from);
  const to = minutesOf(window.to);
  if (from <= to) return onDay(window, weekday) && from <= minute && minute < to;
  // Past midnight the window still belongs to the day on which it opened.
  const yesterday = weekday === 1 ? 7 : weekday - 1;
  return (onDay(window, weekday) && minute >= from) || (onDay(window, yesterday) && minute < to);
}

/** No schedule, or an empty one, allows every time. */
export function scheduleAllows(schedule: readonly ScheduleWindow[] | undefined, now: number, timezone: string): boolean {
  if (!schedule || schedule.length === 0) return true;
  const { weekday, minute } = storeLocalTime(now, timezone);
  return schedule.some((window) => windowMatches(window, weekday, minute));
}
