/** Trimmed cell texts; row i is spreadsheet row i + 1, a missing cell is "" and a missing row []. */
export type Rows = string[][];
