import { base64ToBytes } from "../backoffice/storeProfile";
import type { StoreProfile } from "../backoffice/storeProfileTypes";
import type { LaneConfig } from "../core/config/laneConfig";
import { taxRateId, type SaleContext } from "../core/sale/saleContext";
import type { LogoBitmap } from "../devices/renderTextReceipt";

/** Used while the database holds no store row for the lane's store. */
export function fallbackStoreIdentity(cfg: LaneConfig): StoreProfile {
  return { name: cfg.storeName, addressLines: [...cfg.storeAddress], taxId: cfg.sellerTaxId, phone: "", email: "", footer: "", logo: null };
}

function profileFields(cfg: LaneConfig, profile: StoreProfile): Pick<SaleContext, "storeName" | "storeAddress" | "sellerTaxId" | "storePhone" | "footerLines"> {
  return {
    storeName: profile.name,
    storeAddress: [...profile.addressLines],
    sellerTaxId: profile.taxId,
    storePhone: profile.phone,
    footerLines: [
      ...(profile.footer ? [profile.footer] : []),
      "Thank you for shopping with us!",
      ...(cfg.mode === "demo" ? ["DEMO MODE - NOT A VALID TAX INVOICE"] : []),
    ],
  };
}

function baseSaleContext(cfg: LaneConfig, profile: StoreProfile): SaleContext {
  return {
    storeId: cfg.storeId,
    terminalId: cfg.terminalId,
    terminalCode: cfg.terminalCode,
    receiptPrefix: cfg.receiptPrefix,
    fiscalDeviceId: cfg.fiscalDeviceId,
    training: cfg.mode === "training",
    ...profileFields(cfg, profile),
    taxRateId,
  };
}


/**
 * The current store profile and everything derived from it. The lane's sale context and that of
 * the controller on screen are updated in place, so a controller made before a profile change
 * prints the new one.
 */
export class StoreIdentityHolder {
  private readonly lane: SaleContext;
  // One at a time: the shell lets a controller go before it makes the next, and one kept for every
  // sign-in would be kept for as long as the lane runs.
  private onScreen: SaleContext | null = null;
  private logo: LogoBitmap | null = null;
  private current: StoreProfile;

  constructor(
    private readonly cfg: LaneConfig,
    profile: StoreProfile,
  ) {
    this.current = profile;
    this.lane = baseSaleContext(cfg, profile);
  }

  get profile(): StoreProfile {
    return this.current;
  }

  /** The lane's own sale context, for what no controller does: refunds, and the sales the pending list finishes. */
  get saleContext(): SaleContext {
    return this.lane;
  }

  logoRaster(): LogoBitmap | null {
    return this.logo;
  }

  /** A sale context for the controller about to go on screen, in place of the one before it. */
  contextForController(tillSessionId: string): SaleContext & { tillSessionId: string } {
    const context = { ...this.lane, tillSessionId };
    this.onScreen = context;
    return context;
  }

  apply(profile: StoreProfile): void {
    this.current = profile;
    const raster = profile.logo?.raster;
    this.logo = raster ? { width: raster.width, height: raster.height, data: base64ToBytes(raster.base64) } : null;
    const fields = profileFields(this.cfg, profile);
    Object.assign(this.lane, fields);
    if (this.onScreen) Object.assign(this.onScreen, fields);
  }
}
