import type { HalBridge } from "../../host/halBridge";
import { isRecord, mergeLaneConfig, type LaneConfig } from "./laneConfig";
import { laneConfigProblem, type Start } from "./laneConfigCheck";
import { writtenNumbers } from "./writtenNumbers";

type Invoke = Pick<HalBridge, "invoke">;

/**
 * The lane configuration at start-up. The host writes a new lane's settings (the full defaults
 * with a fresh badge key, or a new badge key in the store's own) before any page runs, and refuses
 * a lane that lost its file or names a key twice in it; a page only reads, so keys the defaults
 * gain later live only in the merged record until something saves the configuration. Settings of
 * the wrong form stop the start, named one by one, each number as the file spells it, and so does
 * a live lane with an integration on: the host judges a store's first file by the same table
 * before it makes the lane, by the stricter forms a new lane is held to. Judged as `start` does:
 * the lane as it was made, or, where the store's file stopped a first start, as that start did.
 */
export async function loadLaneConfig(host: Invoke, start: Start = "later"): Promise<LaneConfig> {
  // A byte-order mark (Notepad writes one) is no part of the JSON: the host's parser skips it, the page's refuses it.
  const text = (await host.invoke<string>("lane_config_text")).replace(/^\uFEFF/, "");
  const stored: unknown = JSON.parse(text);
  if (!isRecord(stored)) throw new Error("lane.config.json does not hold a JSON object");
  const merged = mergeLaneConfig(stored);
  const problem = laneConfigProblem(merged, start, writtenNumbers(text));
  if (problem !== null) throw new Error(problem);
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

  /** Sets one top-level key in the running configuration and in the file; rejects with the host's text. */
  saveConfigSection(name: string, value: unknown): Promise<void> {
    return this.saveSections({ [name]: value });
  }

  /**
   * Sets several top-level keys in one write. Only they go to the host, which sets them in the
   * stored file and keeps the rest as stored: defaults the file leaves out stay out of it, a
   * number the page holds rounded stays as written, and a save of another page is not undone.
   * The running configuration takes them once the host has: one it refuses (settings the next
   * start would refuse) is held neither in the file nor here.
   */
  async saveSections(changes: Record<string, unknown>): Promise<void> {
    await this.host.invoke("lane_config_save", { config: changes });
    this.current = { ...this.current, ...changes };
  }
}
