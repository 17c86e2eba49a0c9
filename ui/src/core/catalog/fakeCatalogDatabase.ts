import type { DatabaseClient, Row, Statement } from "../db/databaseClient";
import {
  CODES_READ,
  DEPARTMENTS_SQL,
  PRICES_READ,
  PRODUCTS_READ,
  PROMOTIONS_SQL,
  VARIABLE_RULES_SQL,
  type PagedRead,
} from "./catalogQueries";

export interface CatalogTables {
  department: Row[];
  product: Row[];
  price: Row[];
  product_code: Row[];
  variable_measure_rule: Row[];
  promotion: Row[];
}

const TABLE_OF_SQL: Readonly<Record<string, keyof CatalogTables>> = {
  [DEPARTMENTS_SQL]: "department",
  [VARIABLE_RULES_SQL]: "variable_measure_rule",
  [PROMOTIONS_SQL]: "promotion",
};

const PAGED_READS: ReadonlyArray<[PagedRead, keyof CatalogTables]> = [
  [PRODUCTS_READ, "product"],
  [PRICES_READ, "price"],
  [CODES_READ, "product_code"],
];

/** A page of a paged read; a row without the read's key gets its place in the table as one, as a rowid. */
function page(rows: Row[], read: PagedRead, sql: string, params: unknown[]): Row[] {
  const keyed = rows.map((row, i) => (read.key in row ? { ...row } : { ...row, [read.key]: i + 1 }));
  const key = (row: Row) => row[read.key] as string | number;
  keyed.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  const after = sql === read.next ? (params.at(-2) as string | number) : undefined;
  return keyed.filter((row) => after === undefined || key(row) > after).slice(0, params.at(-1) as number);
}

/**
 * Stands in for the host at the database boundary in tests: answers the six catalogue reads
 * (three of them in pages) from rows already filtered as the SQL would, records every call and
 * rejects any other text.
 */
export class FakeCatalogDatabase implements DatabaseClient {
  readonly calls: Array<{ sql: string; params: unknown[] | undefined }> = [];
  failOn: keyof CatalogTables | null = null;

  constructor(public tables: CatalogTables) {}

  async all<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T[]> {
    this.calls.push({ sql, params });
    const paged = PAGED_READS.find(([read]) => sql === read.first || sql === read.next);
    const table = paged?.[1] ?? TABLE_OF_SQL[sql];
    if (!table) throw new Error(`unexpected SQL: ${sql}`);
    if (table === this.failOn) throw new Error(`no such table: ${table}`);
    if (paged) return page(this.tables[table], paged[0], sql, params ?? []) as T[];
    return this.tables[table].map((row) => ({ ...row })) as T[];
  }

  async get<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T | undefined> {
    return (await this.all<T>(sql, params))[0];
  }

  async batch(_statements: Statement[]): Promise<void> {
    throw new Error("the catalogue never writes");
  }
}
