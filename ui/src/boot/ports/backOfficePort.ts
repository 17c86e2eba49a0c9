import type { RunningConfig } from "../../core/config/configStore";
import { liveModeBlocker, type LaneConfig, type LaneFeatures } from "../../core/config/laneConfig";
import type { AuditEntry } from "../../core/db/auditLog";
import type { DatabaseClient } from "../../core/db/databaseClient";
import type { AuthService } from "../../core/staff/authService";
import { checkPermission, type Actor } from "../../core/staff/permissions";

export interface TillSettings {
  mode: string;
  features: LaneFeatures;
}

export type SettingsAnswer = { ok: true } | { ok: false; reason: string };
export type BackOfficeSignIn = { ok: true; name: string; canProducts: boolean; canStaff: boolean } | { ok: false; reason: string };

/** The back office's door: who is signed in to it, and the till settings. */
export interface BackOfficeAccess {
  tillSettings: {
    current(): TillSettings;
    liveBlockedBy(features: LaneFeatures): string | null;
    save(settings: TillSettings): Promise<SettingsAnswer>;
  };
  signIn(credential: string): Promise<BackOfficeSignIn>;
  signOut(): void;
  /** The signed-in back-office user; throws "not signed in" without one. */
  user(): Actor;
}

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
          return { ok: false, reason: `Could not save the settings (${e instanceof Error ? e.message : String(e)}).` };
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
    user() {
      if (!user) throw new Error("not signed in");
      return user;
    },
  };
}
