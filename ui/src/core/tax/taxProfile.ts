import type { RoundingMode } from "../pricing/money";

export interface TaxComponent {
  code: string;
  name: string;
  ratePpm: number;
  /** Components whose tax is part of this one's base; absent means the common base. */
  compoundOn?: readonly string[];
}

export type TaxTreatment = "standard" | "zero_rated" | "exempt";

export interface TaxClassSpec {
  code: string;
  /** One letter printed next to items on receipts. */
  label: string;
  treatment: TaxTreatment;
  components: readonly TaxComponent[];
}

export interface TaxProfile {
  id: string;
  jurisdiction: string;
  effectiveFrom: string;
  pricesIncludeTax: boolean;
  rounding: "line" | "invoice";
  roundingMode: RoundingMode;
  classes: Readonly<Record<string, TaxClassSpec>>;
}
