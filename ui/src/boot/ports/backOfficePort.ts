import type { BackOfficeAccess, BackOfficePort, TillSettings } from "../../backoffice/backOfficePort";
import type { BackOfficeService } from "../../backoffice/backOfficeService";
import { loadStoreProfile, saveStoreProfile, type StoreProfileDeps } from "../../backoffice/storeProfile";
import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import type { RunningConfig } from "../../core/config/configStore";
import { liveModeBlocker, type LaneConfig } from "../../core/config/laneConfig";
import type { AuditEntry } from "../../core/db/auditLog";
import type { DatabaseClient } from "../../core/db/databaseClient";
import type { AuthService } from "../../core/staff/authService";
import { checkPermission, type Actor } from "../../core/staff/permissions";
import { receiptDocument } from "../../documents/receiptDocument";
import { storePreviewModel, type PreviewLane } from "../../documents/storePreviewModel";
import type { ControlCentreClient } from "../../support/controlCentreTypes";
import { errorText } from "../../core/errorText";

export interface BackOfficeAccessDeps {
  db: DatabaseClient;
  auth: AuthService;
  cfg: LaneConfig;
  running: RunningConfig;
  audit: { append(entry: AuditEntry): Promise<void>; idle(): Promise<void> };
  /** Whether a sale is on the screen of the latest controller. */
  saleOnScreen(): boolean;
  reload(): void;
}

export function makeBackOfficeAccess(d: BackOfficeAccessDeps): BackOfficeAccess {
  let user: Actor | null = null;
  const loaded: TillSettings = { mode: d.cfg.mode, features: { ...d.cfg.features } };
  // A manager's rights must not pass to whoever next uses the lane.
  d.auth.onChange(() => {
    if (!d.auth.current || d.auth.current.locked) user = null;
  });

  return {
    tillSettings: {
      current: () => ({ mode: loaded.mode, features: { ...loaded.features } }),
      liveBlockedBy: (features) => liveModeBlocker(features),
      async save({ mode, features }) {
        // Switching to live mode or turning stamping off is a manager's decision.
        if (!user || !checkPermission(user, "backoffice.staff", 0).ok) return { ok: false, reason: "not signed in" };
        const blocker = liveModeBlocker(features);
        if (mode === "live" && blocker !== null) return { ok: false, reason: blocker };
        if (d.saleOnScreen()) return { ok: false, reason: "Finish or suspend the sale on screen first." };
        try {
          await d.running.saveSections({ mode, features });
        } catch (e) {
          return { ok: false, reason: `Could not save the settings (${errorText(e)}).` };
        }
        void d.audit.append({
          action: "till.settings_changed",
          employeeId: user.employeeId,
          detail: { from: loaded, to: { mode, features } },
        });
        await d.audit.idle();
        setTimeout(d.reload, 600);
        return { ok: true };
      },
    },
    async signIn(credential) {
      const approver = await d.auth.verifySupervisor(credential);
      if (!approver) return { ok: false, reason: "bad_credentials" };
      const canProducts = checkPermission(approver, "backoffice.products", 0).ok;
      const canStaff = checkPermission(approver, "backoffice.staff", 0).ok;
      if (!canProducts && !canStaff) return { ok: false, reason: "no_backoffice_rights" };
      user = approver;
      const row = await d.db.get<{ display_name: string | null }>("SELECT display_name FROM employee WHERE id = ?", [approver.employeeId]);
      void d.audit.append({ action: "backoffice.signin", employeeId: approver.employeeId });
      return { ok: true, name: row?.display_name ?? approver.employeeId, canProducts, canStaff };
    },
    signOut() {
      user = null;
    },
    badgeHolder: (uid) => d.auth.badgeHolder(uid),
    user() {
      if (!user) throw new Error("not signed in");
      return user;
    },
  };
}

export interface BackOfficePortDeps {
  access: BackOfficeAccess;
  service: BackOfficeService;
  profile: StoreProfileDeps;
  support: ControlCentreClient;
  appVersion: string;
  /** Makes a saved profile the lane's identity at once. */
  applyStoreProfile(profile: StoreProfile): void;
  preview: Omit<PreviewLane, "now">;
  now(): number;
  printHtml(html: string): void;
  /** Reads the lane's staff badges again once a save here may have enrolled one. */
  staffSaved(): Promise<void>;
}

export function makeBackOfficePort(d: BackOfficePortDeps): BackOfficePort {
  const { access, service } = d;
  const user = () => access.user();
  return {
    tillSettings: access.tillSettings,
    signIn: access.signIn,
    signOut: access.signOut,
    badgeHolder: access.badgeHolder,
    help: () => ({ port: d.support, appVersion: d.appVersion }),
    departments: () => service.departments(),
    taxClasses: () => service.taxClasses(),
    staff: () => service.staff(),
    roles: () => service.roles(),
    products: (query) => service.products(query),
    saveProduct: (record) => service.saveProduct(user(), record),
    setActive: (productId, active) => service.setActive(user(), productId, active),
    adjustStock: (productId, adjustment) => service.adjustStock(user(), productId, adjustment),
    saveDepartment: (record) => service.saveDepartment(user(), record),
    async saveStaff(record) {
      const saved = await service.saveStaff(user(), record);
      // Answered only once the till holds the badge, so that a tap right after sells nothing.
      if (saved.ok) await d.staffSaved();
      return saved;
    },
    setStaffActive: (employeeId, active) => service.setStaffActive(user(), employeeId, active),
    unlockStaff: (employeeId) => service.unlockStaff(user(), employeeId),
    importProducts: (rows, dryRun) => service.importProducts(user(), rows, { dryRun }),
    storeProfile: () => loadStoreProfile(d.profile.db, d.profile.storeId),
    async saveStoreProfile(profile) {
      const result = await saveStoreProfile(d.profile, user(), profile);
      if (!result.ok) return result;
      d.applyStoreProfile(result.profile);
      return { ok: true };
    },
    previewDocument(profile) {
      d.printHtml(receiptDocument(storePreviewModel(profile, { ...d.preview, now: d.now() }), profile));
    },
  };
}
