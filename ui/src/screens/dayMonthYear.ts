// Dates as Ghana writes them, day first: DD/MM/YYYY.

/** What a date that does not read as day, month, year is answered with. */
export const DAY_MONTH_YEAR_HINT = "Enter the date as DD/MM/YYYY";

/** A date typed as day, month, year (any separators, or none) to "YYYY-MM-DD"; null unless it is a real date from 1900 on. */
export function parseDayMonthYear(text: string): string | null {
  const digits = text.replace(/\D/g, "");
  if (digits.length !== 8) return null;
  const day = Number(digits.slice(0, 2));
  const month = Number(digits.slice(2, 4));
  const year = Number(digits.slice(4, 8));
  if (year < 1900) return null;
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return `${digits.slice(4, 8)}-${digits.slice(2, 4)}-${digits.slice(0, 2)}`;
}

/** "YYYY-MM-DD" as it is read and typed: "DD/MM/YYYY". */
export function dayMonthYearText(isoDate: string): string {
  const [year, month, day] = isoDate.split("-");
  return `${day}/${month}/${year}`;
}
