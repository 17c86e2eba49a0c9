import { describe, expect, test } from "vitest";
import type { DatabaseClient, Row } from "../core/db/databaseClient";
import { watchDatabaseDamage } from "./databaseDamage";

const DAMAGED = "lane.db is damaged (Tree 57 page 57: btreeInitPage() returns error code 11): the lane cannot sell until lane.db is restored from a backup";

/** A client whose every call answers `error` as the host rejects, or one row. */
const answering = (error: string | null): DatabaseClient => {
  const answer = <T>(value: T): Promise<T> => (error === null ? Promise.resolve(value) : Promise.reject(error));
  return {
    all: <T extends Row = Row>() => answer<T[]>([{ x: 1 }] as unknown as T[]),
    get: <T extends Row = Row>() => answer<T | undefined>({ x: 1 } as unknown as T),
    batch: () => answer<void>(undefined),
  };
};

describe("watchDatabaseDamage", () => {
  test.each([
    ["the host's damage text", DAMAGED, [DAMAGED, DAMAGED, DAMAGED]],
    ["any other failure", "UNIQUE constraint failed: sale.receipt_no", []],
    ["a text that only mentions the damage", `database not available: ${DAMAGED}`, []],
  ])("%s: each call rejects as the host did, and the lane hears of damage only", async (_title, error, heard) => {
    const told: string[] = [];
    const db = watchDatabaseDamage(answering(error), (m) => told.push(m));
    await expect(db.all("SELECT 1")).rejects.toBe(error);
    await expect(db.get("SELECT 1")).rejects.toBe(error);
    await expect(db.batch([{ sql: "DELETE FROM cart_checkpoint" }])).rejects.toBe(error);
    expect(told).toEqual(heard);
  });

  test("answers pass through untouched", async () => {
    const told: string[] = [];
    const db = watchDatabaseDamage(answering(null), (m) => told.push(m));
    expect(await db.all("SELECT 1")).toEqual([{ x: 1 }]);
    expect(await db.get("SELECT 1")).toEqual({ x: 1 });
    await db.batch([]);
    expect(told).toEqual([]);
  });
});
