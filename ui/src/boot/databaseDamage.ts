import type { DatabaseClient, Row, Statement } from "../core/db/databaseClient";
import { errorText } from "../core/errorText";

/** How the host begins its answer to every database command once lane.db is known to be damaged. */
const DAMAGED_DATABASE = "lane.db is damaged (";

/**
 * The lane's database client that stops the lane at the first answer saying lane.db is damaged:
 * from then on no sale can be saved, so the lane must not take another customer's money.
 */
export function watchDatabaseDamage(db: DatabaseClient, onDamaged: (message: string) => void): DatabaseClient {
  const watched = async <T>(call: Promise<T>): Promise<T> => {
    try {
      return await call;
    } catch (e) {
      const message = errorText(e);
      if (message.startsWith(DAMAGED_DATABASE)) onDamaged(message);
      throw e;
    }
  };
  return {
    all: <T extends Row = Row>(sql: string, params?: unknown[]) => watched(db.all<T>(sql, params)),
    get: <T extends Row = Row>(sql: string, params?: unknown[]) => watched(db.get<T>(sql, params)),
    batch: (statements: Statement[]) => watched(db.batch(statements)),
  };
}
