/** One SQL statement with "?" markers and the values bound to them in order. */
export interface Statement {
  sql: string;
  params?: unknown[] | null;
}

export type Row = Record<string, unknown>;

/** All SQL of the user interface goes through this: the host runs it on the lane database. */
export interface DatabaseClient {
  /** Every row of one statement, in autocommit. */
  all<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T[]>;
  /** The first row, or undefined when there is none. */
  get<T extends Row = Row>(sql: string, params?: unknown[]): Promise<T | undefined>;
  /** All statements in one transaction, committed whole or rolled back whole. */
  batch(statements: Statement[]): Promise<void>;
}

/** The statements as the host reads them: {sql, params}, with a missing or null params sent as []. */
export function wireStatements(statements: Statement[]): { sql: string; params: unknown[] }[] {
  return statements.map((s) => ({ sql: s.sql, params: s.params ?? [] }));
}
