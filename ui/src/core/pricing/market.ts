import { GHANA_2026 } from "../tax/presets/ghana2026";
import type { TaxProfile } from "../tax/taxProfile";
import { deepFreeze } from "./deepFreeze";
import type { RoundingMode } from "./money";

export interface TenderSpec {
  kind: string;
  label: string;
  enabled: boolean;
  allowOverpay: boolean;
  electronic: boolean;
  minAmount?: number;
  maxAmount?: number;
  refundToOriginal: boolean;
  opensDrawer: boolean;
}

export interface FiscalSettings {
  mode: "clearance" | "none";
  authority: string;
  maxDeferMs: number;
  blockSalesAfterMs: number;
  buyerTaxIdPrompt: boolean;
}

export interface MarketProfile {
  id: string;
  country: string;
  currency: string;
  minorDigits: number;
  locale: string;
  timezone: string;
  tax: TaxProfile;
  cashRoundingUnit: number;
  cashRoundingMode: RoundingMode;
  maxChangeMinor: number;
  tenders: readonly TenderSpec[];
  fiscal: FiscalSettings;
  ageVerification: { alcohol: number; tobacco: number };
  languages: readonly string[];
}

const HOUR_MS = 3_600_000;

function tender(
  kind: string,
  label: string,
  flags: { allowOverpay?: boolean; electronic?: boolean; refundToOriginal?: boolean; opensDrawer?: boolean; minAmount?: number },
): TenderSpec {
  const spec: TenderSpec = {
    kind,
    label,
    enabled: true,
    allowOverpay: flags.allowOverpay ?? false,
    electronic: flags.electronic ?? false,
    refundToOriginal: flags.refundToOriginal ?? false,
    opensDrawer: flags.opensDrawer ?? false,
  };
  if (flags.minAmount !== undefined) spec.minAmount = flags.minAmount;
  return spec;
}

// Frozen so that the boot step that turns fiscal stamping off can only ever make a copy.
export const MARKET_GH: MarketProfile = deepFreeze({
  id: "GH",
  country: "GH",
  currency: "GHS",
  minorDigits: 2,
  locale: "en-GH",
  timezone: "Africa/Accra",
  tax: GHANA_2026,
  cashRoundingUnit: 1,
  cashRoundingMode: "half_up",
  maxChangeMinor: 50000,
  tenders: [
    tender("cash", "Cash", { allowOverpay: true, opensDrawer: true }),
    tender("mobile_money", "Mobile Money", { electronic: true, minAmount: 100, refundToOriginal: true }),
    tender("card", "Card", { electronic: true, refundToOriginal: true }),
    tender("contactless", "Contactless", { electronic: true, refundToOriginal: true }),
    tender("gift_card", "Gift card", { electronic: true }),
    tender("voucher", "Voucher", { opensDrawer: true }),
    tender("store_credit", "Store credit", {}),
  ],
  fiscal: {
    mode: "clearance",
    authority: "GRA-EVAT",
    maxDeferMs: 24 * HOUR_MS,
    blockSalesAfterMs: 23 * HOUR_MS,
    buyerTaxIdPrompt: true,
  },
  ageVerification: { alcohol: 18, tobacco: 18 },
  languages: ["en"],
});

/** The market a lane sells in: stamping stays on only while E-VAT is switched on. */
export function selectMarket(evat: boolean): MarketProfile {
  if (evat) return MARKET_GH;
  return deepFreeze({ ...MARKET_GH, fiscal: { ...MARKET_GH.fiscal, mode: "none" } });
}

export function enabledTender(market: MarketProfile, kind: string): TenderSpec {
  const spec = market.tenders.find((t) => t.kind === kind && t.enabled);
  if (!spec) throw new Error(`tender ${kind} is not enabled in market ${market.id}`);
  return spec;
}
