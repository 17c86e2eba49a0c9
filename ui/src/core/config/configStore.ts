import type { HalBridge } from "../../host/halBridge";
import { cryptoRandomBytes, type RandomBytes } from "../db/random";
import { toHex } from "../staff/hashing";
import { defaultLaneConfig, isRecord, mergeLaneConfig, type LaneConfig } from "./laneConfig";

type Invoke = Pick<HalBridge, "invoke">;

/**
 * The lane configuration at start-up. The first start (nothing stored) writes the full defaults
 * with a fresh badge key; the host answers nothing stored only while the lane has no database yet,
 * and refuses a lane that lost its file. Later starts only read, so keys the defaults gain later
 * live only in the merged record until something saves the configuration.
 */
export async function loadLaneConfig(host: Invoke, random: RandomBytes = cryptoRandomBytes): Promise<LaneConfig> {
  let stored = await host.invoke<unknown>("lane_config");
  if (!stored) {
    const defaults = defaultLaneConfig(toHex(random(32)));
    await host.invoke("lane_config_save", { config: defaults });
    stored = defaults;
  }
  if (!isRecord(stored)) throw new Error("lane.config.json does not hold a JSON object");
  const merged = mergeLaneConfig(stored);
  // A section stored as null, a number or a list would otherwise surface later as an obscure
  // type error somewhere in the boot; name the section instead.
  for (const [key, section] of Object.entries(defaultLaneConfig())) {
    if (isRecord(section) && !isRecord(merged[key]))
      throw new Error(`"${key}" in lane.config.json does not hold a JSON object`);
  }
  return merged;
}

/** The configuration as it runs: starts as the merged one and absorbs every section saved since. */
export class RunningConfig {
  private current: LaneConfig;

  constructor(
    private readonly host: Invoke,
    initial: LaneConfig,
  ) {
    this.current = { ...initial };
  }

  get value(): LaneConfig {
    return this.current;
  }

  /** Sets one top-level key and writes the whole configuration; rejects with the host's text. */
  saveConfigSection(name: string, value: unknown): Promise<void> {
    return this.saveSections({ [name]: value });
  }

  /** Sets several top-level keys in one write. */
  async saveSections(changes: Record<string, unknown>): Promise<void> {
    this.current = { ...this.current, ...changes };
    await this.host.invoke("lane_config_save", { config: this.current });
  }
}
