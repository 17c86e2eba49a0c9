import type { CatalogProduct } from "../catalog/catalogTypes";
import { extendQty } from "../pricing/money";
import type { CartLine } from "./cartTypes";

const GRAMS_PER_LB = 453.59237;

/** The label's amount when the line has one, else quantity times price. */
export function lineExtended(line: Pick<CartLine, "fixedAmount" | "qtyMilli" | "unitPrice">): number {
  return line.fixedAmount ?? extendQty(line.qtyMilli, line.unitPrice);
}

/** Milli-units of the product's sell unit for a weight: milli-pounds for "lb", grams otherwise. */
export function weightToQty(product: Pick<CatalogProduct, "sellUnit">, grams: number): number {
  // Math.round rounds halves up on the positive weights a scale gives.
  return product.sellUnit === "lb" ? Math.round((grams * 1000) / GRAMS_PER_LB) : grams;
}
