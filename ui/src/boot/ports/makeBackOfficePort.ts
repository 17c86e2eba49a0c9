import type { BackOfficePort, HelpPort } from "./backOfficePortTypes";
import type { BackOfficeService } from "../../backoffice/backOfficeService";
import { loadStoreProfile, saveStoreProfile, type StoreProfileDeps } from "../../backoffice/storeProfile";
import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import type { BackOfficeAccess } from "./backOfficePort";

export interface BackOfficePortDeps {
  access: BackOfficeAccess;
  service: BackOfficeService;
  profile: StoreProfileDeps;
  /** Puts a saved profile into use for receipts and documents at once. */
  applyStoreProfile(profile: StoreProfile): void;
  previewDocument(profile: StoreProfile): void;
  help: HelpPort;
}

/** The back office's port: reads for anyone, changes only as the signed-in back-office user. */
export function makeBackOfficePort(d: BackOfficePortDeps): BackOfficePort {
  const { access, service } = d;
  // Throws "not signed in" before the service is reached.
  const user = () => access.user();
  return {
    tillSettings: access.tillSettings,
    help: d.help,
    signIn: (credential) => access.signIn(credential),
    signOut: () => access.signOut(),
    departments: () => service.departments(),
    taxClasses: () => service.taxClasses(),
    staff: () => service.staff(),
    roles: () => service.roles(),
    products: (query) => service.products(query),
    saveProduct: async (draft) => service.saveProduct(user(), draft),
    setActive: async (productId, active) => service.setActive(user(), productId, active),
    adjustStock: async (productId, adjustment) => service.adjustStock(user(), productId, adjustment),
    saveDepartment: async (draft) => service.saveDepartment(user(), draft),
    saveStaff: async (draft) => service.saveStaff(user(), draft),
    setStaffActive: async (employeeId, active) => service.setStaffActive(user(), employeeId, active),
    unlockStaff: async (employeeId) => service.unlockStaff(user(), employeeId),
    importProducts: async (rows, dryRun) => service.importProducts(user(), rows, { dryRun }),
    storeProfile: () => loadStoreProfile(d.profile.db, d.profile.storeId),
    async saveStoreProfile(profile) {
      const result = await saveStoreProfile(d.profile, user(), profile);
      if (!result.ok) return result;
      d.applyStoreProfile(result.profile);
      return { ok: true };
    },
    previewDocument: (profile) => d.previewDocument(profile),
  };
}
