// The back office's port, declared beside the screens that call it; the boot implements it.
import type { LaneFeatures } from "../core/config/laneConfig";
import type { BadgeHolder } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import type { ControlCentreClient } from "../support/controlCentreTypes";
import type { BackOfficeService } from "./backOfficeService";
import type { Refusal } from "./backOfficeTypes";
import type { StoreProfile } from "./storeProfileTypes";

export interface TillSettings {
  mode: string;
  features: LaneFeatures;
}

/**
 * What a save changed, as every page of the lane hears it: the catalogue (products, prices, codes,
 * categories, tax classes, promotions), the store's details and logo, the staff, the till settings.
 */
export type LaneChange = "catalogue" | "store" | "staff" | "till";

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
  /** Reads the signed-in user's name again after a save to the staff records, on this page or another. */
  readUserAgain(): Promise<void>;
  /** Runs with the signed-in user's new name when `readUserAgain` finds them renamed; answers the unsubscribe. */
  onRenamed(listener: (name: string) => void): () => void;
  /** Whose badge a reader's burst is, looked up without signing anyone in; null for any other burst. */
  badgeHolder(uid: string): Promise<BadgeHolder | null>;
  /** The signed-in back-office user; throws "not signed in" without one. */
  user(): Actor;
}

type Service = BackOfficeService;
type WithoutUser<F> = F extends (actor: Actor, ...rest: infer A) => infer R ? (...rest: A) => R : never;

/** What the back-office screens may do; changes need the back-office user. */
export interface BackOfficePort extends Omit<BackOfficeAccess, "user" | "readUserAgain"> {
  help(): { port: ControlCentreClient; appVersion: string };
  departments: Service["departments"];
  taxClasses: Service["taxClasses"];
  staff: Service["staff"];
  roles: Service["roles"];
  products: Service["products"];
  saveProduct: WithoutUser<Service["saveProduct"]>;
  setActive: WithoutUser<Service["setActive"]>;
  adjustStock: WithoutUser<Service["adjustStock"]>;
  saveDepartment: WithoutUser<Service["saveDepartment"]>;
  saveStaff: WithoutUser<Service["saveStaff"]>;
  setStaffActive: WithoutUser<Service["setStaffActive"]>;
  unlockStaff: WithoutUser<Service["unlockStaff"]>;
  importProducts(rows: Parameters<Service["importProducts"]>[1], dryRun: boolean): ReturnType<Service["importProducts"]>;
  storeProfile(): Promise<StoreProfile | null>;
  saveStoreProfile(profile: StoreProfile): Promise<{ ok: true } | Refusal>;
  previewDocument(profile: StoreProfile): void;
  /** Saves one of the program's own files (its address below the pages' root) into the user's download folder, under a name no file has; answers the file's path. */
  saveDownload(file: string): Promise<string>;
  /** Runs `listener` for each save made on another page of the lane, once this page has read it again; answers the unsubscribe. */
  onLaneChange(listener: (change: LaneChange) => void): () => void;
}
