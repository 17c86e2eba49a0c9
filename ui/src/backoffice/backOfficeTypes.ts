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
}

/** A back-office change: refusals name the input at fault where there is one. */
export type Refusal = { ok: false; reason: string; field?: string };
export type Saved = { ok: true; id: string } | Refusal;
export type Done = { ok: true } | Refusal;

export const refuse = (reason: string, field?: string): Refusal =>
  field === undefined ? { ok: false, reason } : { ok: false, reason, field };

export interface DepartmentDraft {
  id?: string;
  name: string;
  ageMin: number | null;
}

export interface DepartmentRow {
  id: string;
  name: string;
  parentId: string | null;
  ageMin: number | null;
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
}

export interface RoleRow {
  id: string;
  code: string;
  name: string;
}
