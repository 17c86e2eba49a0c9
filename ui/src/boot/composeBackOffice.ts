import { BackOfficeService } from "../backoffice/backOfficeService";
import { loadStoreProfile } from "../backoffice/storeProfile";
import type { StoreProfile } from "../backoffice/storeProfileTypes";
import type { RunningConfig } from "../core/config/configStore";
import type { LaneConfig } from "../core/config/laneConfig";
import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import type { HybridLogicalClock } from "../core/db/hlc";
import type { MarketProfile } from "../core/pricing/market";
import type { HalBridge } from "../devices/halBridge";
import { createControlCentreClient } from "../support/controlCentreClient";
import type { Timers } from "../support/controlCentreTypes";
import { laneDeviceCode } from "../support/deviceCode";
import { hostPostJson } from "../support/hostSupportTransport";
import type { BackOfficeAccess } from "./ports/backOfficePort";
import type { BackOfficePort } from "./ports/backOfficePortTypes";
import { makeLaneDocuments, type LaneDocuments } from "./ports/documentPort";
import { makeBackOfficePort } from "./ports/makeBackOfficePort";
import type { StoreIdentityHolder } from "./storeIdentity";

export interface BackOfficeParts {
  db: DatabaseClient;
  bridge: HalBridge;
  cfg: LaneConfig;
  running: RunningConfig;
  version: string;
  audit: AuditLog;
  hlc: HybridLogicalClock;
  badgeKey: Uint8Array<ArrayBuffer>;
  market: MarketProfile;
  identity: StoreIdentityHolder;
  access: BackOfficeAccess;
  timers: Timers;
  now(): number;
  newId?: () => string;
  pinIterations?: number;
}

/**
 * The store profile read at start, the A4 documents over it, the support client and the back
 * office's port. A profile saved in the back office replaces the one the documents and receipts use.
 */
export async function composeBackOffice(p: BackOfficeParts): Promise<{ backOffice: BackOfficePort; documents: LaneDocuments }> {
  let profile: StoreProfile = { ...p.identity.profile, logo: null };
  const stored = await loadStoreProfile(p.db, p.cfg.storeId);
  const applyStoreProfile = (next: StoreProfile) => {
    profile = next;
    p.identity.apply(next);
  };
  if (stored) applyStoreProfile(stored);

  const documents = makeLaneDocuments({ store: () => profile, market: p.market, terminalCode: p.cfg.terminalCode, now: p.now });
  const service = new BackOfficeService({
    db: p.db,
    audit: p.audit,
    hlc: p.hlc,
    storeId: p.cfg.storeId,
    badgeKey: p.badgeKey,
    now: p.now,
    ...(p.newId ? { newId: p.newId } : {}),
    ...(p.pinIterations ? { pinIterations: p.pinIterations } : {}),
  });
  const support = createControlCentreClient({
    db: p.db,
    cfg: p.running.value,
    appVersion: p.version,
    deviceCode: await laneDeviceCode(p.running),
    saveConfig: (config) => p.running.saveSections({ ...config }),
    postJson: hostPostJson(p.bridge),
    clock: p.now,
    timers: p.timers,
  });
  const backOffice = makeBackOfficePort({
    access: p.access,
    service,
    profile: { db: p.db, audit: p.audit, hlc: p.hlc, storeId: p.cfg.storeId, now: p.now },
    applyStoreProfile,
    previewDocument: (edited) => documents.preview(edited),
    help: { port: support, appVersion: p.version },
  });
  return { backOffice, documents };
}
