import type { RunningConfig } from "../core/config/configStore";
import { cryptoRandomBytes, type RandomBytes } from "../core/db/random";
import { toHex } from "../core/staff/hashing";

/**
 * How the support service tells lanes apart: the store and terminal codes a person can read and
 * a random lane id, made once and kept in the configuration. Nothing secret goes into it.
 */
export async function laneDeviceCode(config: RunningConfig, random: RandomBytes = cryptoRandomBytes): Promise<string> {
  let laneId = config.value.laneId;
  if (typeof laneId !== "string" || laneId === "") {
    laneId = toHex(random(8));
    await config.saveConfigSection("laneId", laneId);
  }
  return `${config.value.storeCode}-${config.value.terminalCode}-${laneId}`;
}
