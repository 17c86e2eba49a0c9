import type { LogoImage } from "./logoTypes";

/** The store's printed identity, kept in the lane's one store row. */
export interface StoreProfile {
  name: string;
  addressLines: string[];
  /** "" when none. */
  phone: string;
  /** "" when none. */
  email: string;
  /** Seller TIN; "" when none. */
  taxId: string;
  /** An extra line at the bottom of receipts; "" when none. */
  footer: string;
  logo: LogoImage | null;
  /** The store row's version when read; a save that carries it is refused once the row has another. */
  version?: number;
}

export const storeProfileLimits = {
  name: 40,
  addressLines: 4,
  addressLine: 48,
  footer: 120,
  /** The longest accepted logo data URL, in characters. */
  logoBytes: 400_000,
  /** The widest accepted raster, in dots. */
  rasterWidth: 576,
  /** The tallest accepted raster, in dots. */
  rasterHeight: 400,
} as const;
