import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient, Row, Statement } from "../core/db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../core/db/hlc";
import { newUuidV7, type NewId } from "../core/db/ids";
import { checkPermission, type Actor, type Permission } from "../core/staff/permissions";
import { adjustStock } from "./adjustStock";
import { writeBuilt, type BackOfficeContext, type MasterKind } from "./backOfficeContext";
import {
  openedRefusal,
  refuse,
  type BackOfficeDeps,
  type DepartmentDraft,
  type DepartmentRow,
  type Done,
  type ProductDraft,
  type ProductQuery,
  type Saved,
  type StaffDraft,
  type StockAdjustment,
  type TaxClassRow,
} from "./backOfficeTypes";
import { departmentCode, DepartmentLookups, type DepartmentBefore } from "./departmentChange";
import { masterOutboxRow } from "./masterOutbox";
import { normaliseCode } from "./normaliseCode";
import { activeChange } from "./productActive";
import { importProducts, type ImportResult } from "./productImport";
import { queryProducts } from "./productQuery";
import { saveProduct } from "./saveProduct";
import { activeAdmins, isAdminRole, listRoles, listStaff, saveStaff, setStaffActive, unlockStaff } from "./staffAdmin";
import type { Rows } from "./spreadsheet/rows";

/**
 * The one way the back office reads and changes master data. Reads test no permission; every
 * change takes the signed-in manager's Actor, refuses with {ok: false, reason, field?} before
 * writing anything, and otherwise writes its rows, a master outbox row and its audit entry in one batch.
 */
export class BackOfficeService implements BackOfficeContext {
  readonly db: DatabaseClient;
  readonly audit: AuditLog;
  readonly hlc: HybridLogicalClock;
  readonly storeId: string;
  readonly badgeKey: Uint8Array<ArrayBuffer>;
  readonly now: Clock;
  readonly newId: NewId;
  readonly pinIterations: number | undefined;
  readonly isDemoBadge: (uid: string) => boolean;
  readonly refusesPrintedPins: boolean;

  constructor(deps: BackOfficeDeps) {
    this.db = deps.db;
    this.audit = deps.audit;
    this.hlc = deps.hlc;
    this.storeId = deps.storeId;
    this.badgeKey = deps.badgeKey;
    this.now = deps.now ?? systemClock;
    this.newId = deps.newId ?? (() => newUuidV7(this.now()));
    this.pinIterations = deps.pinIterations;
    this.isDemoBadge = deps.isDemoBadge ?? (() => false);
    this.refusesPrintedPins = deps.refusesPrintedPins ?? false;
  }

  /** Any grant of the permission passes, whatever its limit. */
  can(actor: Actor, permission: Permission): boolean {
    return checkPermission(actor, permission, 0).ok;
  }

  outbox(kind: MasterKind, id: string, changes: Record<string, unknown>): Statement {
    return masterOutboxRow(this.hlc, this.now, kind, id, changes);
  }

  async departments(): Promise<DepartmentRow[]> {
    const rows = await this.db.all<{ id: string; name: string; parent_id: string | null; age_min: number | null; version: number }>(
      "SELECT id, name, parent_id, age_min, version FROM department WHERE deleted = 0 ORDER BY name",
    );
    return rows.map((r) => ({ id: r.id, name: r.name, parentId: r.parent_id, ageMin: r.age_min, version: r.version }));
  }

  taxClasses(): Promise<TaxClassRow[]> {
    return this.db.all<TaxClassRow & Record<string, unknown>>(
      "SELECT id, code, name, label FROM tax_class WHERE deleted = 0 ORDER BY code",
    );
  }

  async saveDepartment(actor: Actor, input: DepartmentDraft): Promise<Saved> {
    if (!this.can(actor, "backoffice.products")) return refuse("not_allowed");
    const name = input.name.trim();
    if (name.length < 2) return refuse("name_required", "name");
    return writeBuilt(this, actor, async () => {
      let before: DepartmentBefore | undefined;
      if (input.id !== undefined) {
        before = await this.db.get<DepartmentBefore & Row>("SELECT name, version, age_min FROM department WHERE id = ?", [input.id]);
        if (!before) return refuse("not_found");
        const moved = openedRefusal(input.version, before.version);
        if (moved) return moved;
      }
      const change = (await DepartmentLookups.read(this.db, [departmentCode(name)])).change(this, input, before);
      return "ok" in change ? change : { change, answer: { ok: true as const, id: change.id } };
    });
  }

  products(query: ProductQuery = {}) {
    return queryProducts(this.db, this.storeId, this.now(), query);
  }

  normaliseCode(text: string) {
    return normaliseCode(text);
  }

  saveProduct(actor: Actor, input: ProductDraft): Promise<Saved> {
    return saveProduct(this, actor, input);
  }

  async setActive(actor: Actor, productId: string, active: boolean): Promise<Done> {
    if (!this.can(actor, "backoffice.products")) return refuse("not_allowed");
    return writeBuilt(this, actor, async () => {
      const row = await this.db.get<{ active: number }>("SELECT active FROM product WHERE id = ?", [productId]);
      if (!row) return refuse("not_found");
      const change = (row.active === 1) === active ? null : activeChange(this, productId, active);
      return { change, answer: { ok: true as const } };
    });
  }

  adjustStock(actor: Actor, productId: string, adjustment: StockAdjustment) {
    return adjustStock(this, actor, productId, adjustment);
  }

  staff() {
    return listStaff(this);
  }

  roles() {
    return listRoles(this);
  }

  isAdminRole(roleId: string) {
    return isAdminRole(this, roleId);
  }

  activeAdmins(exceptEmployeeId?: string) {
    return activeAdmins(this, exceptEmployeeId);
  }

  saveStaff(actor: Actor, input: StaffDraft): Promise<Saved> {
    return saveStaff(this, actor, input);
  }

  setStaffActive(actor: Actor, employeeId: string, active: boolean): Promise<Done> {
    return setStaffActive(this, actor, employeeId, active);
  }

  unlockStaff(actor: Actor, employeeId: string): Promise<Done> {
    return unlockStaff(this, actor, employeeId);
  }

  importProducts(actor: Actor, rows: Rows, options: { dryRun: boolean }): Promise<ImportResult> {
    return importProducts(this, actor, rows, options);
  }
}
