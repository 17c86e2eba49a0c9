import type { BackOfficeAccess, BackOfficePort, TillSettings } from "../../backoffice/backOfficePort";
import type { BackOfficeService } from "../../backoffice/backOfficeService";
import { loadStoreProfile, saveStoreProfile, type StoreProfileDeps } from "../../backoffice/storeProfile";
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
import { notSaved, type Log } from "../../core/notSaved";
import { ImportStopped } from "../../backoffice/productImport";
import type { StaffDraft } from "../../backoffice/backOfficeTypes";
import type { LaneChanges } from "../laneChanges";

export interface BackOfficeAccessDeps {
  db: DatabaseClient;
  auth: AuthService;
  cfg: LaneConfig;
  running: RunningConfig;
  /** Writes an audit entry alone; a refused one is said in the log. */
  audit: { append(entry: AuditEntry): Promise<void>; idle(): Promise<void> };
  log: Log;
  /** Whether a sale is on the screen of the latest controller. */
  saleOnScreen(): boolean;
  /** What this page saves is its own, and every other page of the lane reads it again. */
  changes: Pick<LaneChanges, "saving">;
  /** Starts this page again with the till settings it saved. */
  tillSaved(): void;
  /** Whether the lane was made as a demo or training lane, which never turns live. */
  demoLane: boolean;
}

/** Till settings as the log names a change to them: the mode and each integration. */
function tillSettingsWords({ mode, features }: TillSettings): string {
  const integrations = Object.entries(features).map(([name, on]) => `${name} ${on ? "on" : "off"}`);
  return `the till settings change (${mode} mode; ${integrations.join(", ")})`;
}

/** Till settings on a lane made as a demo or training lane: why "Live" is not offered. */
export const DEMO_LANE_STAYS =
  "This till was made as a demo lane, with the demo products and demo employees, and never turns live. The store's live lane is made by a first start in a data folder of its own, from the store's own lane.config.json.";

export function makeBackOfficeAccess(d: BackOfficeAccessDeps): BackOfficeAccess {
  let user: Actor | null = null;
  // The name the back office shows for its user, and who shows it.
  let name = "";
  const named = new Set<(name: string) => void>();
  // The cashier at the lane when the manager signed in to the back office.
  let openedUnder: string | null = null;
  const nameOf = async (employeeId: string) =>
    (await d.db.get<{ display_name: string | null }>("SELECT display_name FROM employee WHERE id = ?", [employeeId]))?.display_name ?? employeeId;
  const loaded: TillSettings = { mode: d.cfg.mode, features: { ...d.cfg.features } };
  // A manager's rights must not pass to whoever next uses the lane. The lock keeps them: only the
  // same cashier's PIN unlocks, back to the back office as it was.
  d.auth.onChange(() => {
    if ((d.auth.current?.employee.id ?? null) !== openedUnder) user = null;
  });

  return {
    tillSettings: {
      current: () => ({ mode: loaded.mode, features: { ...loaded.features } }),
      liveBlockedBy: (features) => (d.demoLane ? DEMO_LANE_STAYS : liveModeBlocker(features)),
      async save({ mode, features }) {
        // Switching to live mode or turning stamping off is a manager's decision.
        if (!user || !checkPermission(user, "backoffice.staff", 0).ok) return { ok: false, reason: "not signed in" };
        const blocker = d.demoLane ? DEMO_LANE_STAYS : liveModeBlocker(features);
        if (mode === "live" && blocker !== null) return { ok: false, reason: blocker };
        if (d.saleOnScreen()) return { ok: false, reason: "Finish or suspend the sale on screen first." };
        try {
          await d.changes.saving("till", () => d.running.saveSections({ mode, features }).catch(notSaved(d.log, tillSettingsWords({ mode, features }))));
        } catch (e) {
          return { ok: false, reason: `Could not save the settings (${errorText(e)}).` };
        }
        // The settings stand without their entry, whose refusal has its line in the log.
        void d.audit
          .append({ action: "till.settings_changed", employeeId: user.employeeId, detail: { from: loaded, to: { mode, features } } })
          .catch(() => undefined);
        await d.audit.idle();
        d.tillSaved();
        return { ok: true };
      },
    },
    async signIn(credential) {
      if (d.auth.publicBadge(credential)) return { ok: false, reason: "demo_badge" };
      const approver = await d.auth.verifySupervisor(credential);
      if (!approver) return { ok: false, reason: "bad_credentials" };
      const canProducts = checkPermission(approver, "backoffice.products", 0).ok;
      const canStaff = checkPermission(approver, "backoffice.staff", 0).ok;
      if (!canProducts && !canStaff) return { ok: false, reason: "no_backoffice_rights" };
      user = approver;
      openedUnder = d.auth.current?.employee.id ?? null;
      name = await nameOf(approver.employeeId);
      void d.audit.append({ action: "backoffice.signin", employeeId: approver.employeeId }).catch(() => undefined);
      return { ok: true, name, canProducts, canStaff };
    },
    signOut() {
      user = null;
    },
    async readUserAgain() {
      const at = user;
      if (!at) return;
      const now = await nameOf(at.employeeId);
      if (user !== at || now === name) return;
      name = now;
      for (const listener of [...named]) listener(now);
    },
    onRenamed(listener) {
      named.add(listener);
      return () => void named.delete(listener);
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
  preview: Omit<PreviewLane, "now">;
  now(): number;
  printHtml(html: string): void;
  log: Log;
  /** What a save here changes is this page's own, read again by this page and every other of the lane. */
  changes: Pick<LaneChanges, "saving" | "onElsewhere">;
  saveDownload: BackOfficePort["saveDownload"];
}

/** A master record as the log names it: its own id, or that it is new. */
const which = (id: string | undefined) => (id ? `(${id})` : "(new)");

const activation = (active: boolean, of: string) => `the ${active ? "reactivation" : "deactivation"} of ${of}`;

/** An employee's save as the log names it; the PIN and badge only as changed, never themselves. */
function staffWords(record: StaffDraft): string {
  const credentials = [record.pin ? "a new PIN" : "", record.badge?.trim() ? "a new badge" : ""].filter((c) => c !== "");
  return `employee ${record.code.trim()} ${which(record.id)}${credentials.length > 0 ? ` with ${credentials.join(" and ")}` : ""}`;
}

/** What an apply of the import that broke off left unsaved, for the log. */
function importNotSaved(e: unknown): string {
  if (!(e instanceof ImportStopped)) return "the product import";
  const { create, update } = e.applied.counts;
  return `the product import, but for ${create} new and ${update} updated saved before it stopped,`;
}

export function makeBackOfficePort(d: BackOfficePortDeps): BackOfficePort {
  const { access, service, changes } = d;
  const user = () => access.user();
  // A change to the catalogue is answered at once: the till reads it again meanwhile, which on a
  // large catalogue takes a while (a scan waits for it). A staff or store change is answered once
  // this page holds it, so that a badge tapped or a receipt printed right after finds it.
  const catalogue = <R,>(write: () => Promise<R>) => changes.saving("catalogue", write);
  const staff = <R,>(write: () => Promise<R>) => changes.saving("staff", write, true);
  return {
    tillSettings: access.tillSettings,
    signIn: access.signIn,
    signOut: access.signOut,
    onRenamed: access.onRenamed,
    badgeHolder: access.badgeHolder,
    help: () => ({ port: d.support, appVersion: d.appVersion }),
    departments: () => service.departments(),
    taxClasses: () => service.taxClasses(),
    staff: () => service.staff(),
    roles: () => service.roles(),
    products: (query) => service.products(query),
    // The panel says a refused write; the log keeps what it was.
    saveProduct: (record) =>
      catalogue(() => service.saveProduct(user(), record).catch(notSaved(d.log, `product ${record.sku.trim().toUpperCase()} ${which(record.id)}`))),
    setActive: (productId, active) =>
      catalogue(() => service.setActive(user(), productId, active).catch(notSaved(d.log, activation(active, `product ${productId}`)))),
    adjustStock: (productId, adjustment) =>
      service.adjustStock(user(), productId, adjustment).catch(notSaved(d.log, `the stock ${adjustment.reason} of product ${productId}`)),
    saveDepartment: (record) =>
      catalogue(() => service.saveDepartment(user(), record).catch(notSaved(d.log, `category ${record.name.trim()} ${which(record.id)}`))),
    saveStaff: (record) => staff(() => service.saveStaff(user(), record).catch(notSaved(d.log, staffWords(record)))),
    setStaffActive: (employeeId, active) =>
      staff(() => service.setStaffActive(user(), employeeId, active).catch(notSaved(d.log, activation(active, `employee ${employeeId}`)))),
    unlockStaff: (employeeId) => staff(() => service.unlockStaff(user(), employeeId).catch(notSaved(d.log, `the unlock of employee ${employeeId}`))),
    // An apply that stopped part way kept what it wrote before it stopped, which is read again too.
    importProducts: (rows, dryRun) =>
      dryRun
        ? service.importProducts(user(), rows, { dryRun })
        : catalogue(() => service.importProducts(user(), rows, { dryRun }).catch((e: unknown) => notSaved(d.log, importNotSaved(e))(e))),
    storeProfile: () => loadStoreProfile(d.profile.db, d.profile.storeId),
    async saveStoreProfile(profile) {
      const what = `the store profile${profile.logo ? ", with its logo," : ""}`;
      const result = await changes.saving("store", () => saveStoreProfile(d.profile, user(), profile).catch(notSaved(d.log, what)), true);
      return result.ok ? { ok: true } : result;
    },
    previewDocument(profile) {
      d.printHtml(receiptDocument(storePreviewModel(profile, { ...d.preview, now: d.now() }), profile));
    },
    saveDownload: d.saveDownload,
    onLaneChange: changes.onElsewhere,
  };
}
