// What the back-office screens may ask of the lane: the lane's composition builds this port.
import type { BackOfficeAccess, BackOfficeSignIn } from "./backOfficePort";
import type { ControlCentreClient } from "../../support/controlCentreTypes";
import type {
  BackOfficeProduct,
  DepartmentDraft,
  DepartmentRow,
  Done,
  ProductDraft,
  ProductQuery,
  RoleRow,
  Saved,
  StaffDraft,
  StaffMember,
  StockAdjustment,
  TaxClassRow,
} from "../../backoffice/backOfficeTypes";
import type { Rows } from "../../backoffice/spreadsheet/rows";
import type { ImportResult } from "../../backoffice/productImport";
import type { StoreProfile } from "../../backoffice/storeProfileTypes";

export type { BackOfficeSignIn } from "./backOfficePort";
export type TillSettingsPort = BackOfficeAccess["tillSettings"];

export interface HelpPort {
  port: ControlCentreClient;
  appVersion: string;
}

export interface BackOfficePort {
  tillSettings?: TillSettingsPort;
  help?: HelpPort;
  signIn(credential: string): Promise<BackOfficeSignIn>;
  signOut(): void;
  departments(): Promise<DepartmentRow[]>;
  taxClasses(): Promise<TaxClassRow[]>;
  staff(): Promise<StaffMember[]>;
  roles(): Promise<RoleRow[]>;
  products(query: ProductQuery): Promise<BackOfficeProduct[]>;
  saveProduct(draft: ProductDraft): Promise<Saved>;
  setActive(productId: string, active: boolean): Promise<Done>;
  adjustStock(productId: string, adjustment: StockAdjustment): Promise<{ ok: true; deltaMilli: number } | { ok: false; reason: string }>;
  saveDepartment(draft: DepartmentDraft): Promise<Saved>;
  saveStaff(draft: StaffDraft): Promise<Saved>;
  setStaffActive(employeeId: string, active: boolean): Promise<Done>;
  unlockStaff(employeeId: string): Promise<Done>;
  importProducts(rows: Rows, dryRun: boolean): Promise<ImportResult>;
  storeProfile(): Promise<StoreProfile | null>;
  saveStoreProfile(profile: StoreProfile): Promise<{ ok: true } | { ok: false; reason: string; field?: string }>;
  previewDocument?(profile: StoreProfile): void;
}
