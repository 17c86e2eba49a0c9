import type { AuditEntry, AuditLog } from "../db/auditLog";
import type { DatabaseClient } from "../db/databaseClient";
import { systemClock, type Clock } from "../db/hlc";
import { insertStatement } from "../db/statements";
import { errorText } from "../errorText";
import { logNotSaved, type Log } from "../notSaved";
import { readBadge } from "./badgeRead";
import { badgeLookupHasher, verifyPin } from "./hashing";
import { attemptsLeft, lockUntil } from "./lockout";
import { makeActor, type Actor } from "./permissions";
import { SerialByKey } from "./serialByKey";
import { parseSupervisorText } from "./supervisorText";

export interface EmployeeSummary {
  id: string;
  code: string;
  displayName: string;
  roleId: string;
  roleCode: string;
}

/** An enrolled badge's holder, as the lane knows them now; `active` false for one who may no longer sign in. */
export interface BadgeHolder {
  employee: EmployeeSummary;
  actor: Actor;
  /** Whether the holder may sign in now: neither deactivated nor locked out. */
  active: boolean;
  /** A demo badge, whose number is public: the lane takes it from nobody, enrolled or not. */
  demo?: true;
}

/** A badge whose number is public, and the demo employee it was made for. */
export interface PublicBadge {
  uid: string;
  employee: EmployeeSummary;
}

export interface AuthSession {
  employee: EmployeeSummary;
  actor: Actor;
  lastActivity: number;
  locked: boolean;
  /** Why the record of this lock could not be written (a full disk): the till locked all the same. */
  lockNotSaved?: string;
}

export type LoginRefusal = "unknown" | "inactive" | "locked" | "bad_credentials" | "demo_badge";

export type LoginResult =
  | { ok: true; employee: EmployeeSummary; actor: Actor }
  | { ok: false; reason: LoginRefusal; lockedUntil?: number; attemptsLeft?: number };

export type LoginMode = "login" | "approve";
export type SignInMethod = "pin" | "badge";
export type UnlockCredential = { pin: string } | { badge: string };

export interface AuthOptions {
  maxFailures?: number;
  lockMs?: number;
  idleLockMs?: number;
  now?: Clock;
  /** The lane's badge key bytes; badge sign-in needs it. */
  storeBadgeKey?: Uint8Array<ArrayBuffer>;
  /** Badges the lane takes from nobody: the demo badges of a lane made live (in any mode), whose numbers the README prints. */
  publicBadges?: readonly PublicBadge[];
  /** Where a lock whose record the database refused is said. */
  log?: Log;
  /** What a sign-in waits for first: the lane's records and settings as they now stand. */
  beforeSignIn?: () => Promise<void>;
}

interface EmployeeRow {
  id: string;
  code: string;
  display_name: string;
  role_id: string;
  role_code: string;
  pin_hash: string | null;
  badge_uid_hash: string | null;
  active: number;
}

type Verifier = (employee: EmployeeRow) => Promise<boolean>;

const EMPLOYEE_BY =
  "SELECT e.id, e.code, e.display_name, e.role_id, r.code AS role_code, e.pin_hash, e.badge_uid_hash, e.active " +
  "FROM employee e JOIN role r ON r.id = e.role_id WHERE e.";
const FAILURE_UPSERT =
  "ON CONFLICT(employee_id) DO UPDATE SET failures = excluded.failures, locked_until = excluded.locked_until, updated_at = excluded.updated_at";

/** Who works at the lane: PIN and badge sign-in with lockout, supervisor identification, the screen lock. */
export class AuthService {
  private session: AuthSession | null = null;
  private readonly listeners = new Set<() => void>();
  // A wrong PIN reads the count and writes it back after a slow hash; attempts for one employee
  // run one at a time so that parallel guesses cannot all pass the lock check and lose counts.
  private readonly attempts = new SerialByKey();
  private readonly policy: { maxFailures: number; lockMs: number };
  private readonly idleLockMs: number;
  private readonly now: Clock;
  private readonly badgeHashes: ((uid: string) => string[]) | undefined;
  private readonly publicBadges: readonly PublicBadge[];
  private readonly log: Log;
  private readonly beforeSignIn: () => Promise<void>;

  constructor(
    private readonly db: DatabaseClient,
    private readonly audit: Pick<AuditLog, "append">,
    options: AuthOptions = {},
  ) {
    this.policy = { maxFailures: options.maxFailures ?? 5, lockMs: options.lockMs ?? 300_000 };
    this.idleLockMs = options.idleLockMs ?? 180_000;
    this.now = options.now ?? systemClock;
    this.badgeHashes = options.storeBadgeKey && badgeLookupHasher(options.storeBadgeKey);
    this.publicBadges = options.publicBadges ?? [];
    this.log = options.log ?? (() => undefined);
    this.beforeSignIn = options.beforeSignIn ?? (() => Promise.resolve());
  }

  get current(): AuthSession | null {
    return this.session;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  async loginWithPin(code: string, pin: string, mode: LoginMode = "login"): Promise<LoginResult> {
    if (mode === "login") await this.beforeSignIn();
    const employee = await this.employeeBy("code", code.trim());
    return this.check(employee, (e) => (e.pin_hash === null ? Promise.resolve(false) : verifyPin(pin, e.pin_hash)), "pin", mode);
  }

  /** The public badge `uid` is, however the reader wrote it (`readBadge`). Nothing is counted or audited. */
  publicBadge(uid: string): PublicBadge | undefined {
    const read = readBadge(uid);
    return this.publicBadges.find((b) => readBadge(b.uid) === read);
  }

  async loginWithBadge(uid: string, mode: LoginMode = "login"): Promise<LoginResult> {
    if (!this.badgeHashes) throw new Error("no badge key configured");
    if (this.publicBadge(uid)) return { ok: false, reason: "demo_badge" };
    if (mode === "login") await this.beforeSignIn();
    const employee = await this.employeeByBadge(this.badgeHashes(uid));
    return this.check(employee, () => Promise.resolve(true), "badge", mode);
  }

  /**
   * Whose badge the text is, if it is an enrolled badge's UID or a public one: a screen says a badge
   * was read where a scan was not wanted, and an approval shows whose badge it holds before anyone
   * signs off, or why it takes none.
   * Nobody signs in, and no attempt is counted or audited.
   */
  async badgeHolder(uid: string): Promise<BadgeHolder | null> {
    const demo = this.publicBadge(uid);
    // Told as the demo employee's badge, so that a screen says why it does nothing.
    if (demo) return { employee: demo.employee, actor: makeActor(demo.employee.id, {}), active: false, demo: true };
    if (!this.badgeHashes) return null;
    const employee = await this.employeeByBadge(this.badgeHashes(uid));
    if (!employee) return null;
    // Locked out, the holder may not sign in now, and a sign-off with the badge would be refused.
    const { locked_until } = await this.lockState(employee.id);
    const active = Boolean(employee.active) && !(locked_until !== null && locked_until > this.now());
    return { employee: this.toEmployee(employee), actor: await this.actorFor(employee), active };
  }

  /**
   * "code:PIN" or "code*PIN" identifies by PIN, any other text is a badge; the reason of a refusal
   * is not told. A reader may write a badge in the same shape (a facility:card "058:12345"): the
   * text of an enrolled badge is that badge, so that its tap is never tried as a wrong PIN of
   * employee 058, counted against them.
   */
  async verifySupervisor(text: string): Promise<Actor | null> {
    const parsed = parseSupervisorText(text);
    const result =
      parsed.method === "pin" && !(await this.isEnrolledBadge(text))
        ? await this.loginWithPin(parsed.code, parsed.pin, "approve")
        : await this.loginWithBadge(text.trim(), "approve");
    return result.ok ? result.actor : null;
  }

  touch(): void {
    if (this.session && !this.session.locked) this.session.lastActivity = this.now();
  }

  async tick(): Promise<void> {
    const s = this.session;
    if (s && !s.locked && this.now() - s.lastActivity >= this.idleLockMs) await this.lock("idle");
  }

  async lock(reason: string): Promise<void> {
    const s = this.session;
    if (!s || s.locked) return;
    // Locked at once, and whether or not it is recorded: a till left unattended must lock. A record
    // the database refused (a full disk) is said in the log and on the lock screen; the lock stands.
    s.locked = true;
    s.lockNotSaved = undefined;
    this.changed();
    try {
      await this.audit.append({ action: "auth.screen_locked", employeeId: s.employee.id, detail: { reason } });
    } catch (e) {
      logNotSaved(this.log, `the ${reason} lock of the till of ${s.employee.displayName} (${s.employee.id})`, e);
      s.lockNotSaved = errorText(e);
      this.changed();
    }
  }

  async unlock(credential: UnlockCredential): Promise<LoginResult> {
    const s = this.session;
    if (!s) return { ok: false, reason: "unknown" };
    const result =
      "pin" in credential
        ? await this.loginWithPin(s.employee.code, credential.pin, "approve")
        : await this.loginWithBadge(credential.badge, "approve");
    if (!result.ok) return result;
    // The session may have been replaced or ended while the credential was checked.
    const now = this.session;
    if (now === null) return { ok: false, reason: "unknown" };
    if (result.employee.id !== now.employee.id) return { ok: false, reason: "bad_credentials" };
    // Recorded before the lock lifts: a refused write leaves the till locked, as it was.
    await this.audit.append({ action: "auth.screen_unlocked", employeeId: now.employee.id });
    now.locked = false;
    now.lastActivity = this.now();
    this.changed();
    return result;
  }

  async logout(): Promise<void> {
    const s = this.session;
    if (!s) return;
    await this.audit.append({ action: "auth.logout", employeeId: s.employee.id });
    if (this.session === s) this.session = null;
    this.changed();
  }

  /**
   * The signed-in employee as the staff records hold them now, after a save to them: renamed, the
   * screens that greet them say the new name, and an unlock asks for their employee number as it is.
   */
  async readSignedInAgain(): Promise<void> {
    const s = this.session;
    if (!s) return;
    const row = await this.employeeBy("id", s.employee.id);
    if (!row || this.session !== s) return;
    s.employee = this.toEmployee(row);
    this.changed();
  }

  private async isEnrolledBadge(text: string): Promise<boolean> {
    return this.badgeHashes !== undefined && (await this.employeeByBadge(this.badgeHashes(text))) !== undefined;
  }

  private employeeBy(column: "id" | "code", value: string): Promise<EmployeeRow | undefined> {
    return this.db.get<EmployeeRow & Record<string, unknown>>(
      `${EMPLOYEE_BY}${column} = ? AND e.deleted = 0`,
      [value],
    );
  }

  /**
   * The holder of a badge by its hashes (`badgeLookupHasher`, the hash of the badge as read first).
   * Two employees may hold one badge in two forms, enrolled by a version that took them for two
   * badges: the one who holds it as the lane reads badges now is its holder.
   */
  private employeeByBadge(hashes: string[]): Promise<EmployeeRow | undefined> {
    return this.db.get<EmployeeRow & Record<string, unknown>>(
      `${EMPLOYEE_BY}badge_uid_hash IN (${hashes.map(() => "?").join(", ")}) AND e.deleted = 0 ORDER BY e.badge_uid_hash <> ? LIMIT 1`,
      [...hashes, hashes[0]],
    );
  }

  private async actorFor(employee: EmployeeRow): Promise<Actor> {
    const rows = await this.db.all<{ permission: string; limit_amount: number | null }>(
      "SELECT permission, limit_amount FROM role_permission WHERE role_id = ? AND deleted = 0",
      [employee.role_id],
    );
    return makeActor(employee.id, Object.fromEntries(rows.map((r) => [r.permission, r.limit_amount])));
  }

  private toEmployee(row: EmployeeRow): EmployeeSummary {
    return { id: row.id, code: row.code, displayName: row.display_name, roleId: row.role_id, roleCode: row.role_code };
  }

  private async lockState(employeeId: string): Promise<{ failures: number; locked_until: number | null }> {
    const row = await this.db.get<{ failures: number; locked_until: number | null }>(
      "SELECT failures, locked_until FROM auth_failure WHERE employee_id = ?",
      [employeeId],
    );
    return row ?? { failures: 0, locked_until: null };
  }

  private async check(
    employee: EmployeeRow | undefined,
    verifier: Verifier,
    method: SignInMethod,
    mode: LoginMode,
  ): Promise<LoginResult> {
    if (!employee) {
      await this.audit.append({ action: "auth.unknown", detail: { method } });
      return { ok: false, reason: "unknown" };
    }
    if (!employee.active) return { ok: false, reason: "inactive" };
    return this.attempts.run(employee.id, async () => {
      const { locked_until } = await this.lockState(employee.id);
      if (locked_until !== null && locked_until > this.now()) {
        return { ok: false, reason: "locked", lockedUntil: locked_until };
      }
      return (await verifier(employee)) ? this.succeed(employee, method, mode) : this.fail(employee, method);
    });
  }

  private async fail(employee: EmployeeRow, method: SignInMethod): Promise<LoginResult> {
    const stored = await this.lockState(employee.id);
    const failures = stored.failures + 1;
    const now = this.now();
    const locked_until = lockUntil(failures, now, this.policy) ?? stored.locked_until;
    const row = { employee_id: employee.id, failures, locked_until, updated_at: now };
    await this.db.batch([insertStatement("auth_failure", row, FAILURE_UPSERT)]);
    await this.audit.append({ action: "auth.failed", employeeId: employee.id, detail: { method, failures } });
    if (locked_until !== null && locked_until > now) {
      await this.audit.append({ action: "auth.locked", employeeId: employee.id, detail: { until: locked_until } });
      return { ok: false, reason: "locked", lockedUntil: locked_until };
    }
    return { ok: false, reason: "bad_credentials", attemptsLeft: attemptsLeft(failures, this.policy) };
  }

  private async succeed(employee: EmployeeRow, method: SignInMethod, mode: LoginMode): Promise<LoginResult> {
    await this.db.batch([{ sql: "DELETE FROM auth_failure WHERE employee_id = ?", params: [employee.id] }]);
    const summary = this.toEmployee(employee);
    const actor = await this.actorFor(employee);
    if (mode === "login") {
      const previous = this.session;
      const replaced: AuditEntry[] =
        previous && previous.employee.id !== employee.id ? [{ action: "auth.logout", employeeId: previous.employee.id, detail: { reason: "replaced" } }] : [];
      // Recorded in one batch before the session changes: a refused write signs nobody in or out.
      await this.audit.append(...replaced, { action: "auth.login", employeeId: employee.id, detail: { method } });
      this.session = { employee: summary, actor, lastActivity: this.now(), locked: false };
      this.changed();
    }
    return { ok: true, employee: summary, actor };
  }
}
