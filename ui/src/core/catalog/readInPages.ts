import type { DatabaseClient, Row } from "../db/databaseClient";
import type { PagedRead } from "./catalogQueries";

/**
 * Rows per answer of a catalogue read. A store's whole catalogue as one answer is tens of MB of
 * text, and the window's bridge keeps each answer as a script value in the host: a value that
 * large, alive when the host's script engine last collected, sets how much garbage the engine
 * lets pile up before it collects again, so the host grew with every sale for over a thousand
 * sales. Pages of this size keep each answer near 2 MB, and are few enough that the lane starts as
 * fast as with one answer per table.
 */
export const CATALOGUE_PAGE_ROWS = 10000;

/** Every row of a paged read, in its key's order, one page after another. */
export async function readInPages<T extends Row = Row>(
  db: DatabaseClient,
  read: PagedRead,
  params: unknown[] = [],
  pageRows = CATALOGUE_PAGE_ROWS,
): Promise<T[]> {
  const rows: T[] = [];
  let page = await db.all<T>(read.first, [...params, pageRows]);
  for (;;) {
    for (const row of page) rows.push(row);
    if (page.length < pageRows) return rows;
    page = await db.all<T>(read.next, [...params, page[page.length - 1]![read.key], pageRows]);
  }
}
