// What the back-office screens may ask of the lane: the lane's composition builds this port.
import type { LaneFeatures } from "../core/config/laneConfig";
import type { ControlCentreClient } from "../support/controlCentreTypes";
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
} from "./backOfficeTypes";
import type { Rows } from "./spreadsheet/rows";
import type { ImportResult } from "./productImport";
import type { StoreProfile } from "./storeProfileTypes";

export interface TillSettings {
  mode: string;
  features: LaneFeatures;
}

export type SettingsAnswer = { ok: true } | { ok: false; reason: string };
export type BackOfficeSignIn = { ok: true; name: string; canProducts: boolean; canStaff: boolean } | { ok: false; reason: string };

export interface TillSettingsPort {
  current(): TillSettings;
  liveBlockedBy(features: LaneFeatures): string | null;
  save(settings: TillSettings): Promise<SettingsAnswer>;
}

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
