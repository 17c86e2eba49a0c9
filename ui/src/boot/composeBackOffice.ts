import { BackOfficeService } from "../backoffice/backOfficeService";
import { loadStoreProfile } from "../backoffice/storeProfile";
import type { LaneConfig } from "../core/config/laneConfig";
import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import type { HybridLogicalClock } from "../core/db/hlc";
import type { MarketProfile } from "../core/pricing/market";
import { receiptDocument } from "../documents/receiptDocument";
import { storePreviewModel } from "../documents/storePreviewModel";
import type { ControlCentreClient } from "../support/controlCentreTypes";
import type { BackOfficeAccess } from "./ports/backOfficePort";
import type { BackOfficePort } from "./ports/backOfficePortTypes";
import { makeBackOfficePort } from "./ports/makeBackOfficePort";
import type { StoreIdentityHolder } from "./storeIdentity";

export interface BackOfficeParts {
  db: DatabaseClient;
  cfg: LaneConfig;
  version: string;
  audit: AuditLog;
  hlc: HybridLogicalClock;
  badgeKey: Uint8Array<ArrayBuffer>;
  market: MarketProfile;
  identity: StoreIdentityHolder;
  access: BackOfficeAccess;
  support: ControlCentreClient;
  printHtml(html: string): void;
  now(): number;
  newId?: () => string;
  pinIterations?: number;
}

/**
 * The back office's port over its service, the stored store profile and the support client. The
 * profile stored in the database replaces the configuration's store details at start, and a
 * profile saved in the back office replaces it again for every receipt and document.
 */
export async function composeBackOffice(p: BackOfficeParts): Promise<BackOfficePort> {
  const stored = await loadStoreProfile(p.db, p.cfg.storeId);
  if (stored) p.identity.apply(stored);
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
  const { market } = p;
  return makeBackOfficePort({
    access: p.access,
    service,
    profile: { db: p.db, audit: p.audit, hlc: p.hlc, storeId: p.cfg.storeId, now: p.now },
    applyStoreProfile: (profile) => p.identity.apply(profile),
    previewDocument: (edited) =>
      p.printHtml(
        receiptDocument(
          storePreviewModel(edited, { terminalCode: p.cfg.terminalCode, timezone: market.timezone, currency: market.currency, locale: market.locale, now: p.now() }),
          edited,
        ),
      ),
    help: { port: p.support, appVersion: p.version },
  });
}
