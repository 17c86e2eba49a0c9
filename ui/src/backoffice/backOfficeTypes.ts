import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import type { Clock, HybridLogicalClock } from "../core/db/hlc";
import type { NewId } from "../core/db/ids";

export interface BackOfficeDeps {
  db: DatabaseClient;
  audit: AuditLog;
  hlc: HybridLogicalClock;
  storeId: string;
  /** HMAC key of badge UIDs. */
  badgeKey: Uint8Array<ArrayBuffer>;
  now?: Clock;
  newId?: NewId;
  /** PBKDF2 iterations for new PINs; the hashing default when absent. */
  pinIterations?: number;
  /** Whether a badge number is one the lane takes from nobody (a lane made live: the demo badges); none when absent. */
  isDemoBadge?: (uid: string) => boolean;
  /** A lane made live, whose Staff takes none of the PINs the README prints; false when absent. */
  refusesPrintedPins?: boolean;
}

/** A back-office change: refusals name the input at fault where there is one. */
export type Refusal = { ok: false; reason: string; field?: string };
export type Saved = { ok: true; id: string } | Refusal;
export type Done = { ok: true } | Refusal;

export const refuse = (reason: string, field?: string): Refusal =>
  field === undefined ? { ok: false, reason } : { ok: false, reason, field };

/**
 * A save from an editor that opened the record at another version than the one stored now: an
 * import, another page or another section wrote it since, and the save would write over what the
 * editor never showed.
 */
export const CHANGED_SINCE_OPENED = "changed_since_opened";

/** Refuses a save whose editor opened the record at a version other than the stored one; an edit that names none is not checked. */
export const openedRefusal = (opened: number | undefined, stored: number): Refusal | null =>
  opened !== undefined && opened !== stored ? refuse(CHANGED_SINCE_OPENED) : null;

/**
 * The version a record has once an editor's own write of it has been answered: a new record is
 * stored at 1 and every write adds 1. Had another write come between, the stored one is higher, and
 * the editor's next save is refused as it should be.
 */
export const versionAfterWrite = (opened: number | undefined) => (opened ?? 0) + 1;

export interface DepartmentDraft {
  id?: string;
  name: string;
  ageMin: number | null;
  /** The version the editor opened; the save is refused once the category has another. */
  version?: number;
}

export interface DepartmentRow {
  id: string;
  name: string;
  parentId: string | null;
  ageMin: number | null;
  version: number;
}

export interface TaxClassRow {
  id: string;
  code: string;
  name: string;
  label: string;
}

export type SellUnit = "each" | "kg" | "lb" | "l";

export interface ProductCode {
  code: string;
  kind: "plu" | "ean8" | "upc_a" | "ean13" | "gtin14" | "internal";
}

export interface BackOfficeProduct {
  id: string;
  sku: string;
  name: string;
  receiptName: string;
  departmentId: string;
  departmentName: string;
  taxClassId: string;
  taxClassCode: string;
  sellUnit: SellUnit;
  isWeighed: boolean;
  ageMin: number | null;
  discountable: boolean;
  returnable: boolean;
  trackStock: boolean;
  active: boolean;
  price: number | null;
  costPrice: number | null;
  stockMilli: number;
  version: number;
  barcodes: ProductCode[];
}

export interface ProductQuery {
  id?: string;
  /** Several products at once, for the saves of an import. */
  ids?: string[];
  /** Products by exact SKU, for an import's preview. */
  skus?: string[];
  includeInactive?: boolean;
  departmentId?: string;
  search?: string;
  limit?: number;
}

export interface ProductDraft {
  id?: string;
  sku: string;
  name: string;
  receiptName: string;
  departmentId: string;
  taxClassId: string;
  sellUnit: SellUnit;
  ageMin: number | null;
  discountable: boolean;
  returnable: boolean;
  trackStock: boolean;
  price: number;
  costPrice: number | null;
  barcodes: string[];
  /** The version the editor opened; the save is refused once the product has another. */
  version?: number;
}

export interface StockAdjustment {
  countedMilli?: number;
  deltaMilli?: number;
  reason: "adjust" | "waste";
  note: string;
}

export interface StaffDraft {
  id?: string;
  code: string;
  name: string;
  roleId: string;
  /** Absent or empty keeps the stored PIN. */
  pin?: string;
  /** The badge UID as read; absent or blank keeps the stored badge. */
  badge?: string;
  /** The version the editor opened; the save is refused once the employee has another. */
  version?: number;
}

export interface StaffMember {
  id: string;
  code: string;
  name: string;
  roleId: string;
  roleCode: string;
  active: boolean;
  hasBadge: boolean;
  lockedUntil: number | null;
  pinChangedAt: number | null;
  version: number;
}

export interface RoleRow {
  id: string;
  code: string;
  name: string;
}
