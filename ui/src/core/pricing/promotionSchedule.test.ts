import { describe, expect, test } from "vitest";
import { scheduleAllows } from "./promotionSchedule";
import type { ScheduleWindow } from "./promotionTypes";

// 2 January 2026 is a Friday; Accra keeps UTC all year.
const at = (day: number, hour: number, minute = 0) => Date.UTC(2026, 0, day, hour, minute);
const FRIDAY_NIGHT: ScheduleWindow[] = [{ days: [5], from: "22:00", to: "02:00" }];
const OFFICE_HOURS: ScheduleWindow[] = [{ from: "09:00", to: "17:00" }];

describe("schedule windows in the store's time zone", () => {
  test.each<[string, readonly ScheduleWindow[] | undefined, number, string, boolean]>([
    ["Friday 23:00 inside a Friday night window", FRIDAY_NIGHT, at(2, 23), "Africa/Accra", true],
    ["Saturday 01:00 still belongs to Friday night", FRIDAY_NIGHT, at(3, 1), "Africa/Accra", true],
    ["Saturday 23:00 is not Friday night", FRIDAY_NIGHT, at(3, 23), "Africa/Accra", false],
    ["Friday 01:00 belongs to Thursday night", FRIDAY_NIGHT, at(2, 1), "Africa/Accra", false],
    ["Saturday 02:00 is the window's end", FRIDAY_NIGHT, at(3, 2), "Africa/Accra", false],
    ["Sunday night carries into Monday", [{ days: [7], from: "22:00", to: "02:00" }], at(5, 1), "Africa/Accra", true],
    ["17:00 is past a window ending at 17:00", OFFICE_HOURS, at(2, 17), "Africa/Accra", false],
    ["09:00 opens it", OFFICE_HOURS, at(2, 9), "Africa/Accra", true],
    ["a window from 09:00 to 09:00 never matches", [{ from: "09:00", to: "09:00" }], at(2, 9), "Africa/Accra", false],
    ["an empty day list matches no day", [{ days: [], from: "00:00", to: "23:59" }], at(2, 12), "Africa/Accra", false],
    ["no schedule allows any time", undefined, at(2, 3), "Africa/Accra", true],
    ["an empty schedule allows any time", [], at(2, 3), "Africa/Accra", true],
    ["any window of several may match", [{ from: "06:00", to: "07:00" }, ...OFFICE_HOURS], at(2, 10), "Africa/Accra", true],
    ["local time, not UTC: 21:30 UTC is 22:30 in Lagos", FRIDAY_NIGHT, at(2, 21, 30), "Africa/Lagos", true],
    ["local time, not UTC: 21:30 UTC in Accra", FRIDAY_NIGHT, at(2, 21, 30), "Africa/Accra", false],
  ])("%s", (_title, schedule, now, timezone, allowed) => {
    expect(scheduleAllows(schedule, now, timezone)).toBe(allowed);
  });
});
