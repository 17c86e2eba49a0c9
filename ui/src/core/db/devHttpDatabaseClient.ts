import { postJson } from "../../host/devHttp";
import { IpcDatabaseClient } from "./ipcDatabaseClient";

/** The database client outside the host: db_query and db_batch as the development server's /api/db routes. */
export class DevHttpDatabaseClient extends IpcDatabaseClient {
  constructor(token: string, base = "") {
    super({
      invoke: <T>(command: string, args: Record<string, unknown> = {}) =>
        postJson<T>(base, "/api/db/" + command.replace(/^db_/, ""), token, args),
    });
  }
}
