import type { DatabaseClient } from "../db/databaseClient";
import { readBadge } from "./badgeRead";
import { badgeLookupHasher } from "./hashing";

/** Whether a text is the UID of a badge the lane has enrolled, in any of its forms, as the database held them when read. */
export type BadgeTest = (text: string) => boolean;

/**
 * The lane's enrolled badges, read once for many texts: an employee that holds a badge hash, in any
 * state, since the hash stays on the row and no one else may enrol that badge.
 */
export async function enrolledBadges(db: DatabaseClient, badgeKey: Uint8Array): Promise<BadgeTest> {
  const rows = await db.all<{ badge_uid_hash: string }>("SELECT badge_uid_hash FROM employee WHERE badge_uid_hash IS NOT NULL");
  if (rows.length === 0) return () => false;
  const hashes = new Set(rows.map((r) => r.badge_uid_hash));
  const hash = badgeLookupHasher(badgeKey);
  return (text) => readBadge(text) !== "" && hash(text).some((h) => hashes.has(h));
}

/** The lane's enrolled badges as a page holds them: tested at once, without a read of the database. */
export interface HeldBadges {
  readonly isBadge: BadgeTest;
  /** Reads the badges again; the last read stays in use until this one has come back whole. */
  reload(): Promise<void>;
}

export async function holdEnrolledBadges(db: DatabaseClient, badgeKey: Uint8Array): Promise<HeldBadges> {
  let current = await enrolledBadges(db, badgeKey);
  return {
    isBadge: (text) => current(text),
    async reload() {
      current = await enrolledBadges(db, badgeKey);
    },
  };
}
