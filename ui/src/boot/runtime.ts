import type { HalBridge } from "../devices/halBridge";
import { devHttpBridge, pageToken } from "./devHttp";
import { hostBridge, hostIpc } from "./hostBridge";
import { logLine } from "./logLine";

export interface LaneStatus {
  dataDir: string | null;
  dbError: string | null;
  logFile: string;
  version: string;
  warnings: string[];
}

export interface HostRuntime {
  inHost: boolean;
  bridge: HalBridge;
  status: LaneStatus;
}

/** Finds the host (or the development server) and reads the lane's start-up status. */
export async function connectHost(): Promise<HostRuntime> {
  const ipc = hostIpc();
  const bridge = ipc ? hostBridge(ipc) : devHttpBridge(pageToken());
  const status = await bridge.invoke<LaneStatus>("lane_status");
  logLine("INFO", `boot: Varnetica POS ${status.version}, data ${status.dataDir ?? "-"}`);
  for (const warning of status.warnings) logLine("WARN", `boot: ${warning}`);
  if (status.dbError !== null) throw new Error(`The till database could not be opened: ${status.dbError}`);
  return { inHost: ipc !== undefined, bridge, status };
}
