import type { HalBridge } from "../../host/halBridge";
import { wireStatements, type DatabaseClient, type Row, type Statement } from "./databaseClient";
import { assertExactNumbers } from "./exactNumbers";

/**
 * The database client inside the host: each call is one db_query or db_batch command. Every
 * statement of every service passes here, so this is where a number the database would not keep
 * as given is stopped, whichever service computed it.
 */
export class IpcDatabaseClient implements DatabaseClient {
  constructor(private readonly bridge: Pick<HalBridge, "invoke">) {}

  async all<T extends Row = Row>(sql: string, params: unknown[] = []): Promise<T[]> {
    assertExactNumbers([{ sql, params }]);
    return this.bridge.invoke<T[]>("db_query", { sql, params });
  }

  async get<T extends Row = Row>(sql: string, params: unknown[] = []): Promise<T | undefined> {
    return (await this.all<T>(sql, params))[0];
  }

  async batch(statements: Statement[]): Promise<void> {
    assertExactNumbers(statements);
    await this.bridge.invoke("db_batch", { statements: wireStatements(statements) });
  }
}
