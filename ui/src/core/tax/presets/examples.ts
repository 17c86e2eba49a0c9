import { deepFreeze } from "../../pricing/deepFreeze";
import type { TaxProfile } from "../taxProfile";

export const EXAMPLE_VAT: TaxProfile = deepFreeze({
  id: "EX-VAT",
  jurisdiction: "XX",
  effectiveFrom: "2026-01-01",
  pricesIncludeTax: true,
  rounding: "invoice",
  roundingMode: "half_up",
  classes: {
    STD: { code: "STD", label: "A", treatment: "standard", components: [{ code: "VAT", name: "VAT", ratePpm: 200000 }] },
    RED: { code: "RED", label: "B", treatment: "standard", components: [{ code: "VAT", name: "VAT", ratePpm: 50000 }] },
    ZERO: { code: "ZERO", label: "Z", treatment: "zero_rated", components: [{ code: "VAT", name: "VAT", ratePpm: 0 }] },
  },
});

/** Tax added on top of shelf prices, as in a sales-tax state. */
export const EXAMPLE_SALES_TAX: TaxProfile = deepFreeze({
  id: "EX-SALES",
  jurisdiction: "XX",
  effectiveFrom: "2026-01-01",
  pricesIncludeTax: false,
  rounding: "invoice",
  roundingMode: "half_up",
  classes: {
    STD: {
      code: "STD",
      label: "T",
      treatment: "standard",
      components: [
        { code: "STATE", name: "State tax", ratePpm: 40000 },
        { code: "LOCAL", name: "City tax", ratePpm: 48750 },
      ],
    },
    FOOD: { code: "FOOD", label: "N", treatment: "exempt", components: [] },
  },
});
