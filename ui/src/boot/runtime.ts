import { loadLaneConfig } from "../core/config/configStore";
import { errorText } from "../core/errorText";
import { DevHttpDatabaseClient } from "../core/db/devHttpDatabaseClient";
import { demoLaneRefusal } from "../core/seed/laneOrigin";
import { livePinsProblem } from "../core/seed/livePins";
import { IpcDatabaseClient } from "../core/db/ipcDatabaseClient";
import type { HalBridge } from "../host/halBridge";
import type { Runtime } from "./composeLane";
import { devHttpBridge, pageToken } from "../host/devHttp";
import { devPageSession } from "../host/devPage";
import { hostBridge, hostIpc, type HostIpc } from "../host/hostBridge";
import { devLaneClaim, soleLaneClaim, type LaneClaim } from "../host/laneClaim";
import { logLine } from "../host/logLine";

export interface LaneStatus {
  dataDir: string | null;
  dbError: string | null;
  logFile: string;
  /**
   * Whether lane.config.json was refused as the lane started: a first start's refusal is dbError
   * (no database was involved); a later start's database opened all the same.
   */
  settingsRefused: boolean;
  version: string;
  warnings: string[];
}

/**
 * A first start refused lane.config.json, which reads well now: the host made its first start, and
 * read the file, once, as it started.
 */
export const SETTINGS_PUT_RIGHT =
  "lane.config.json was refused when the lane started, and reads well now: stop the lane and start it again to use it.";

/** What the start-up screens know of the host before and after boot. */
export const hostFacts = { logFile: "", version: "0.8.3" };

/** How the page reaches the host: its bridge, its claim on the lane and the host's word of the lane's changes. */
type FrontDoor = Pick<Runtime, "bridge" | "lane" | "changesHeard">;

/** The host's own bridge; the window is the lane's only page. */
function hostFrontDoor(ipc: HostIpc): FrontDoor {
  return {
    bridge: hostBridge(ipc),
    lane: soleLaneClaim(),
    changesHeard(listener) {
      ipc.onLaneChange(listener);
      return () => ipc.onLaneChange(null);
    },
  };
}

/**
 * The development server's bridge and lane claim, both for this page load on the server. The
 * page's stream opens at once: the host's word of the lane's changes comes on it.
 */
function devFrontDoor(token: string, base: string): FrontDoor {
  const page = devPageSession(base, token);
  return {
    bridge: devHttpBridge(token, base, page),
    lane: devLaneClaim(page, token, base),
    changesHeard(listener) {
      const off = page.onEvent((event) => {
        if ("changes" in event) listener(event.changes);
      });
      page.id().catch((e: unknown) => logLine("WARN", `boot: the lane's changes are not heard as they are made: ${errorText(e)}`));
      return off;
    },
  };
}

/**
 * A first start that refused lane.config.json: the host read the file once, as it started, so the
 * screen follows the file by itself while someone edits it, with `lookAgain`.
 */
export class FirstStartRefused extends Error {
  constructor(
    message: string,
    readonly lookAgain: () => Promise<string>,
  ) {
    super(message);
  }
}

/**
 * What a refused first start says of lane.config.json now: what is wrong with it, in the host's
 * words for the same fault, or that it reads well and the lane is to start again.
 */
async function firstStartSettingsNow(bridge: HalBridge): Promise<string> {
  return (await loadLaneConfig(bridge, "first").then(livePinsProblem, errorText)) ?? SETTINGS_PUT_RIGHT;
}

/**
 * Finds the host (or the development server, which answers the same commands), reads the lane's
 * start-up status and its configuration, which the host has written on a first start.
 */
export async function detectRuntime(base = "", token = pageToken()): Promise<Runtime> {
  const ipc = hostIpc();
  const door = ipc ? hostFrontDoor(ipc) : devFrontDoor(token, base);
  const { bridge } = door;
  const status = await bridge.invoke<LaneStatus>("lane_status");
  hostFacts.logFile = status.logFile;
  hostFacts.version = status.version;
  logLine("INFO", `boot: Varnetica POS ${status.version}, data ${status.dataDir ?? "-"}`);
  for (const warning of status.warnings) logLine("WARN", `boot: ${warning}`);
  // A first start's refusal made no database (dbError holds it): put right, the lane is to start
  // again. A later start's lane opened all the same, and goes on once the file reads well.
  if (status.settingsRefused && status.dbError !== null) {
    const lookAgain = () => firstStartSettingsNow(bridge);
    throw new FirstStartRefused(await lookAgain(), lookAgain);
  }
  if (status.settingsRefused) {
    const wrongNow = await loadLaneConfig(bridge).then(() => null, errorText);
    if (wrongNow !== null) throw new Error(wrongNow);
  }
  if (status.dbError !== null) throw new Error(`The till database could not be opened: ${status.dbError}`);
  const cfg = await loadLaneConfig(bridge);
  const db = ipc ? new IpcDatabaseClient(bridge) : new DevHttpDatabaseClient(token, base);
  const demoLane = await demoLaneRefusal(db, cfg, status.dataDir ?? "the data folder");
  if (demoLane !== null) throw new Error(demoLane);
  return { ...door, db, cfg, version: status.version };
}
