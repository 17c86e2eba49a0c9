import { deepFreeze } from "../../pricing/deepFreeze";
import type { TaxProfile } from "../taxProfile";

/** The levies before 2026, with VAT charged on a base that includes them. */
export const GHANA_2025: TaxProfile = deepFreeze({
  id: "GH-2025",
  jurisdiction: "GH",
  effectiveFrom: "2023-01-01",
  pricesIncludeTax: true,
  rounding: "invoice",
  roundingMode: "half_up",
  classes: {
    STD: {
      code: "STD",
      label: "A",
      treatment: "standard",
      components: [
        { code: "NHIL", name: "NHIL", ratePpm: 25000 },
        { code: "GETFL", name: "GETFund Levy", ratePpm: 25000 },
        { code: "COVID", name: "COVID-19 Levy", ratePpm: 10000 },
        { code: "VAT", name: "VAT", ratePpm: 150000, compoundOn: ["NHIL", "GETFL", "COVID"] },
      ],
    },
    EXEMPT: { code: "EXEMPT", label: "E", treatment: "exempt", components: [] },
  },
});
