import type { DatabaseClient, Row, Statement } from "../db/databaseClient";
import {
  CODES_SQL,
  DEPARTMENTS_SQL,
  PRICES_SQL,
  PRODUCTS_SQL,
  PROMOTIONS_SQL,
  VARIABLE_RULES_SQL,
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
  [PRODUCTS_SQL]: "product",
  [PRICES_SQL]: "price",
  [CODES_SQL]: "product_code",
  [VARIABLE_RULES_SQL]: "variable_measure_rule",
  [PROMOTIONS_SQL]: "promotion",
};

/**
 * Stands in for the host at the database boundary in tests: answers the six catalogue reads
 * from rows already filtered as the SQL would, records every call and rejects any other text.
 */
export class FakeCatalogDatabase implements DatabaseClient {
  readonly calls: Array<{ sql: string; params: unknown[] | undefined }> = [];
  failOn: keyof CatalogTables | null = null;

  constructor(public tables: CatalogTables) {}

  async all<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T[]> {
    this.calls.push({ sql, params });
    const table = TABLE_OF_SQL[sql];
    if (!table) throw new Error(`unexpected SQL: ${sql}`);
    if (table === this.failOn) throw new Error(`no such table: ${table}`);
    return this.tables[table].map((row) => ({ ...row })) as T[];
  }

  async get<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T | undefined> {
    return (await this.all<T>(sql, params))[0];
  }

  async batch(_statements: Statement[]): Promise<void> {
    throw new Error("the catalogue never writes");
  }
}
