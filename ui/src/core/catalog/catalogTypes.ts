import type { Promotion } from "../pricing/promotionTypes";

export type SellUnit = "each" | "kg" | "lb" | "l";

export interface CatalogProduct {
  id: string;
  name: string;
  receiptName: string;
  /** Own department first, then its parent and so on. */
  departmentIds: readonly string[];
  taxClass: string;
  sellUnit: SellUnit;
  isWeighed: boolean;
  ageMin: number | null;
  discountable: boolean;
  returnable: boolean;
  depositProductId?: string;
}

export interface CodeEntry {
  productId: string;
  packQtyMilli: number;
  isWeighed: boolean;
  sellUnit: SellUnit;
}

export type VariableMeasureValueKind = "price" | "weight_g" | "count";

export interface VariableMeasureRule {
  prefix: string;
  totalLength: number;
  itemStart: number;
  itemLen: number;
  valueStart: number;
  valueLen: number;
  valueKind: VariableMeasureValueKind;
  valueDecimals: number;
  priority: number;
}

export interface CatalogReader {
  product(id: string): CatalogProduct | null;
  /** Minor units per sell unit valid at `at` on the price list, or null. */
  unitPrice(productId: string, at: number, priceList: string): number | null;
  activePromotions(at: number): readonly Promotion[];
}

export interface CodeTable {
  findByCode(code: string): CodeEntry | null;
  variableRules(): readonly VariableMeasureRule[];
}

/** One immutable load of the catalogue. */
export interface LoadedCatalog {
  catalog: CatalogReader;
  codes: CodeTable;
  search(text: string): CatalogProduct[];
  readonly productCount: number;
}

/** The lane's catalogue: always answers from the latest complete load. */
export interface CatalogSnapshot extends LoadedCatalog {
  reload(): Promise<number>;
}

export type CatalogLog = (level: "INFO" | "WARN" | "ERROR", message: string) => void;
