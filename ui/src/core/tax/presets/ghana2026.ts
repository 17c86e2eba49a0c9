import { deepFreeze } from "../../pricing/deepFreeze";
import type { TaxProfile } from "../taxProfile";

export const GHANA_2026: TaxProfile = deepFreeze({
  id: "GH-2026",
  jurisdiction: "GH",
  effectiveFrom: "2026-01-01",
  pricesIncludeTax: true,
  rounding: "invoice",
  roundingMode: "half_up",
  classes: {
    STD: {
      code: "STD",
      label: "A",
      treatment: "standard",
      components: [
        { code: "VAT", name: "VAT", ratePpm: 150000 },
        { code: "NHIL", name: "NHIL", ratePpm: 25000 },
        { code: "GETFL", name: "GETFund Levy", ratePpm: 25000 },
      ],
    },
    ZERO: { code: "ZERO", label: "Z", treatment: "zero_rated", components: [{ code: "VAT", name: "VAT", ratePpm: 0 }] },
    EXEMPT: { code: "EXEMPT", label: "E", treatment: "exempt", components: [] },
  },
});
