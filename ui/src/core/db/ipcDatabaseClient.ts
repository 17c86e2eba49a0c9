import type { HalBridge } from "../../host/halBridge";
import { wireStatements, type DatabaseClient, type Row, type Statement } from "./databaseClient";

/** The database client inside the host: each call is one db_query or db_batch command. */
export class IpcDatabaseClient implements DatabaseClient {
  constructor(private readonly bridge: Pick<HalBridge, "invoke">) {}

  all<T extends Row = Row>(sql: string, params: unknown[] = []): Promise<T[]> {
    return this.bridge.invoke<T[]>("db_query", { sql, params });
  }

  async get<T extends Row = Row>(sql: string, params: unknown[] = []): Promise<T | undefined> {
    return (await this.all<T>(sql, params))[0];
  }

  async batch(statements: Statement[]): Promise<void> {
    await this.bridge.invoke("db_batch", { statements: wireStatements(statements) });
  }
}
