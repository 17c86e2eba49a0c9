import type { TaxProfile } from "../taxProfile";
import { EXAMPLE_SALES_TAX, EXAMPLE_VAT } from "./examples";
import { GHANA_2025 } from "./ghana2025";
import { GHANA_2026 } from "./ghana2026";

export { EXAMPLE_SALES_TAX, EXAMPLE_VAT, GHANA_2025, GHANA_2026 };

export const TAX_PRESETS: Readonly<Record<string, TaxProfile>> = Object.freeze({
  [GHANA_2026.id]: GHANA_2026,
  [GHANA_2025.id]: GHANA_2025,
  [EXAMPLE_VAT.id]: EXAMPLE_VAT,
  [EXAMPLE_SALES_TAX.id]: EXAMPLE_SALES_TAX,
});
