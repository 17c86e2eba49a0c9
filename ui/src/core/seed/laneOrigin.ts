// How the lane was made, as its first data recorded it. A lane made as a demo or training lane
// holds the demo catalogue and the demo staff, whose PINs and badges the README prints: it is
// never started as a live lane, which the store makes in a data folder of its own.
import { hasBadgeKey, type LaneConfig } from "../config/laneConfig";
import type { DatabaseClient, Statement } from "../db/databaseClient";
import { insertStatement } from "../db/statements";

export interface LaneOrigin {
  /** The mode of the lane's first start. */
  mode: string;
  /** Whether its first employees may still hold the demo PINs. */
  demoPins: boolean;
}

export async function readLaneOrigin(db: Pick<DatabaseClient, "get">): Promise<LaneOrigin | null> {
  const row = await db.get<{ mode: string; demo_pins: number }>("SELECT mode, demo_pins FROM lane_origin WHERE id = 1");
  return row ? { mode: row.mode, demoPins: row.demo_pins === 1 } : null;
}

/**
 * The record a new lane's first data is written with. The host's first start records the mode
 * already, before any page runs: that mode stays, and the first employees' PINs are as written now.
 */
export const originStatement = (mode: string, demoPins: boolean): Statement =>
  insertStatement("lane_origin", { id: 1, mode, demo_pins: demoPins }, "ON CONFLICT(id) DO UPDATE SET demo_pins = excluded.demo_pins");

/**
 * Whether the lane may run live: a new lane, one made live, or one made as a demo or training lane
 * that its own till settings switched to live before such a lane was held to its mode, which runs
 * on as it did.
 */
export async function mayRunLive(db: Pick<DatabaseClient, "get">): Promise<boolean> {
  const origin = await readLaneOrigin(db);
  if (!origin || origin.mode === "live") return true;
  const switched = await db.get(
    "SELECT 1 x FROM audit_log WHERE action = 'till.settings_changed' AND json_extract(detail_json, '$.to.mode') = 'live' LIMIT 1",
  );
  return switched !== undefined;
}

/** A path as one word of a shell command. */
const shellWord = (path: string) => (/^[\w./-]+$/.test(path) ? path : `'${path.replace(/'/g, "'\\''")}'`);

/**
 * The refusal of a live start in `folder`, whose lane was made as a demo or training lane: what it
 * holds, and how to make the store's own lane beside it. `badgeKey` false: lane.config.json has
 * none, the sign that the store's own file was put over the demo lane's.
 */
export function demoLaneText(folder: string, badgeKey: boolean): string {
  const [here, aside] = [shellWord(folder), shellWord(`${folder}.demo`)];
  const opening = badgeKey
    ? "lane.config.json asks for a live lane, but "
    : 'lane.config.json has no "badgeKey", so it is not the file this lane was made with, and it asks for a live lane, but ';
  const keep = badgeKey ? 'To keep the demo lane, set "mode" to "demo" in lane.config.json.' : "To keep the demo lane, put back its own lane.config.json.";
  return (
    `${opening}${folder} holds a demo lane: the demo products, and demo employees whose PINs and badges the README prints. ` +
    "A demo lane never turns live. For the store's own lane, stop the lane, move the folder aside and make it again holding " +
    `only the store's lane.config.json (mv ${here} ${aside}; mkdir -m 700 ${here}; cp ${aside}/lane.config.json ${here}/), ` +
    `then start the lane: its first start makes the store's live lane. ${keep}`
  );
}

/** Why the lane in `folder` may not start with these settings: a live start of a demo or training lane. */
export async function demoLaneRefusal(db: Pick<DatabaseClient, "get">, cfg: LaneConfig, folder: string): Promise<string | null> {
  if (cfg.mode !== "live" || (await mayRunLive(db))) return null;
  return demoLaneText(folder, hasBadgeKey(cfg));
}
