import LANE_DEFAULTS from "./laneDefaults.json";

/** Receipt printer: "none", "tcp", "serial", or any other type reached through a device path. */
export interface PrinterConfig {
  type?: string;
  host?: string;
  port?: number;
  path?: string;
  baudRate?: number;
  columns?: number;
}

/** Scale: "simulated", "serial" (MT-SICS), or any other type for no scale. */
export interface ScaleConfig {
  type?: string;
  path?: string;
  baudRate?: number;
}

export interface LaneFeatures {
  evat: boolean;
  card: boolean;
  momo: boolean;
}

export interface LaneConfig {
  version: number;
  mode: string;
  storeId: string;
  storeCode: string;
  storeName: string;
  storeAddress: string[];
  sellerTaxId: string;
  terminalId: string;
  terminalCode: string;
  laneNumber: number;
  receiptPrefix: string;
  fiscalDeviceId: string;
  timezone: string;
  currency: string;
  /** 64 lower-case hexadecimal digits, made on the first start. */
  badgeKey?: string;
  /** Random hexadecimal digits naming this lane to the support service, made on first use. */
  laneId?: string;
  hardware: { printer: PrinterConfig; scale: ScaleConfig; scannerPrefix: string | null; drawerPin: number };
  ui: { openCustomerDisplay: boolean; kiosk: boolean; idleLockMinutes: number };
  shift: { varianceToleranceMinor: number };
  controlCentre: { url: string; share: boolean };
  payments: { pendingTtlMinutes: number; cardTimeoutSeconds: number; momoTimeoutSeconds: number };
  refunds: { restockingFeePercent: number };
  features: LaneFeatures;
  /** Keys of the stored file that the defaults lack are kept and written back. */
  [key: string]: unknown;
}

// One file for both halves: the host writes these on a lane's first start, the pages merge the
// stored file over them. Its support address is a reserved name: nothing is contacted until a
// lane is given the service's real address. "badgeKey" holds its place only: each lane makes its own.
export function defaultLaneConfig(badgeKey?: string): LaneConfig {
  return { ...(structuredClone(LANE_DEFAULTS) as Omit<LaneConfig, "badgeKey">), badgeKey } as LaneConfig;
}

export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The stored file over the defaults. Sections are merged one level deep only: a stored
 * hardware.printer, hardware.scale or storeAddress replaces the default whole.
 */
export function mergeLaneConfig(stored: Record<string, unknown>): LaneConfig {
  const defaults = defaultLaneConfig(stored.badgeKey as string | undefined);
  const result: Record<string, unknown> = { ...defaults, ...stored };
  for (const [key, section] of Object.entries(defaults)) {
    if (isRecord(section) && isRecord(stored[key])) result[key] = { ...section, ...stored[key] };
  }
  return result as LaneConfig;
}

/**
 * How long the till waits without activity before it locks. A lane made before the idle lock was
 * held to a minute at least runs with one: a till that locks within seconds of its last key cannot sell.
 */
export const idleLockMs = (cfg: LaneConfig) => Math.max(1, cfg.ui.idleLockMinutes) * 60_000;

export const NO_BADGE_KEY =
  'lane.config.json has no "badgeKey", so badges cannot be checked. Put back this lane\'s saved lane.config.json, ' +
  'or set a new "badgeKey" of 64 hexadecimal digits and enrol the badges again.';

/** Whether the settings hold a badge key: two digits are the shortest text that decodes to a byte of key. */
export const hasBadgeKey = (cfg: LaneConfig): cfg is LaneConfig & { badgeKey: string } =>
  typeof cfg.badgeKey === "string" && cfg.badgeKey.length >= 2;

/**
 * The badge key's text, which a lane cannot start without: badges hashed under an empty key
 * could be matched by anyone. Only the first start makes one, so none is invented later.
 */
export function storedBadgeKey(cfg: LaneConfig): string {
  if (!hasBadgeKey(cfg)) throw new Error(NO_BADGE_KEY);
  return cfg.badgeKey;
}

/** Per feature: does this build hold a real connector? None does yet. */
const REAL_CONNECTORS: Record<string, boolean> = { evat: false, card: false, momo: false };
const FEATURE_LABELS: Record<string, string> = { evat: "GRA E-VAT", card: "Card terminal", momo: "Mobile Money prompts" };

/** Why live mode cannot start with these features, or null. */
export function liveModeBlocker(switches: object): string | null {
  const features = switches as Record<string, unknown>;
  const blocking = Object.keys(features).filter((k) => features[k] && REAL_CONNECTORS[k] !== true);
  if (blocking.length === 0) return null;
  const labels = blocking.map((k) => (Object.hasOwn(FEATURE_LABELS, k) ? FEATURE_LABELS[k] : k)).join(", ");
  return (
    `Live mode needs a real connector for ${labels}, which this build does not include yet. ` +
    `Turn ${blocking.length > 1 ? "them" : "it"} off to use live mode.`
  );
}

/** The start-up refusal of a live lane whose integrations are still switched on, or null. */
export function liveModeRefusal(cfg: LaneConfig): string | null {
  const blocker = liveModeBlocker(cfg.features);
  if (cfg.mode !== "live" || blocker === null) return null;
  return `${blocker} Set "mode" to "training" in lane.config.json, or switch the integrations off in "features".`;
}
