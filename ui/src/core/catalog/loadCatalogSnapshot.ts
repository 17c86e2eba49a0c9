import type { DatabaseClient, Row } from "../db/databaseClient";
import { promotionRuleProblem } from "../pricing/promotionRuleCheck";
import type { Promotion } from "../pricing/promotionTypes";
import { CODES_READ, DEPARTMENTS_SQL, PRICES_READ, PRODUCTS_READ, PROMOTIONS_SQL, VARIABLE_RULES_SQL } from "./catalogQueries";
import { departmentFacts, productFromRow, promotionFromRow, variableRuleFromRow, type DepartmentRow } from "./catalogRows";
import type { CatalogLog, CatalogProduct, CodeEntry, LoadedCatalog } from "./catalogTypes";
import { groupPrices, selectPrice, type PriceRow } from "./priceSelection";
import { readInPages } from "./readInPages";

export interface CatalogDeps {
  /** Told once per load about each promotion whose rule values are refused. */
  log?: CatalogLog;
  /** Rows per answer of the large reads (products, prices, codes); tests make pages small. */
  pageRows?: number;
}

interface SearchEntry {
  product: CatalogProduct;
  name: string;
  department: string;
}

/** Sorting every name with the collator is the dearest part of a load, so it waits for the first search. */
function buildSearch(allProducts: () => CatalogProduct[], departments: ReadonlyMap<string, DepartmentRow>) {
  let sorted: CatalogProduct[] | null = null;
  let entries: SearchEntry[] = [];
  const prepare = (): CatalogProduct[] => {
    const collator = new Intl.Collator();
    const byName = allProducts().sort((a, b) => collator.compare(a.name, b.name));
    const departmentNames = new Map<string, string>();
    for (const [id, department] of departments) departmentNames.set(id, department.name.toLowerCase());
    entries = byName.map((product) => ({
      product,
      name: product.name.toLowerCase(),
      department: departmentNames.get(product.departmentIds[0] ?? "") ?? "",
    }));
    return byName;
  };
  return (text: string): CatalogProduct[] => {
    sorted ??= prepare();
    const query = text.trim().toLowerCase();
    if (query === "") return [...sorted];
    return entries.filter((e) => e.name.includes(query) || e.department.includes(query)).map((e) => e.product);
  };
}

function logRefusedRules(promotions: readonly Promotion[], log: CatalogLog | undefined): void {
  if (!log) return;
  for (const promotion of promotions) {
    const problem = promotionRuleProblem(promotion);
    if (problem) log("WARN", `promotion ${promotion.code} gives no saving: ${problem}`);
  }
}

/** Reads the six catalogue tables once and answers every lookup from memory. */
export async function loadCatalogSnapshot(db: DatabaseClient, storeId: string, deps: CatalogDeps = {}): Promise<LoadedCatalog> {
  // One after another: answers asked at once are all held in the host's memory at once.
  const departmentRows = await db.all<DepartmentRow & Row>(DEPARTMENTS_SQL);
  const productRows = await readInPages(db, PRODUCTS_READ, [], deps.pageRows);
  const priceRows = await readInPages<PriceRow & Row>(db, PRICES_READ, [storeId], deps.pageRows);
  const codeRows = await readInPages(db, CODES_READ, [], deps.pageRows);
  const ruleRows = await db.all(VARIABLE_RULES_SQL);
  const promotionRows = await db.all(PROMOTIONS_SQL);

  const departments = new Map(departmentRows.map((d) => [d.id, d]));
  const department = departmentFacts(departments);
  // Products, like code entries below, are made on first use: a load only indexes the rows. A
  // made product's row is let go, so a catalogue fully in use holds products only.
  const ids: string[] = [];
  const unmade = new Map<string, Row>();
  for (const row of productRows) {
    const id = String(row.id);
    ids.push(id);
    unmade.set(id, row);
  }
  const made = new Map<string, CatalogProduct>();
  const product = (id: string): CatalogProduct | null => {
    const known = made.get(id);
    if (known) return known;
    const row = unmade.get(id);
    if (!row) return null;
    const fresh = productFromRow(row, department);
    made.set(id, fresh);
    unmade.delete(id);
    return fresh;
  };
  const prices = groupPrices(priceRows);
  const codes = new Map<string, Row>();
  for (const row of codeRows) codes.set(String(row.code), row);
  const findByCode = (code: string): CodeEntry | null => {
    const row = codes.get(code);
    const found = row && product(String(row.product_id));
    if (!row || !found) return null;
    return Object.freeze({
      productId: found.id,
      packQtyMilli: Number(row.pack_qty_milli),
      isWeighed: found.isWeighed,
      sellUnit: found.sellUnit,
    });
  };
  const rules = Object.freeze(ruleRows.map(variableRuleFromRow));
  const promotions = Object.freeze(promotionRows.map(promotionFromRow));
  logRefusedRules(promotions, deps.log);

  return Object.freeze({
    catalog: Object.freeze({
      product,
      unitPrice: (productId: string, at: number, priceList: string) => selectPrice(prices.get(productId), at, priceList),
      activePromotions: (at: number) => promotions.filter((p) => p.startsAt <= at && (p.endsAt === undefined || p.endsAt > at)),
    }),
    codes: Object.freeze({
      findByCode,
      variableRules: () => rules,
    }),
    search: buildSearch(() => ids.map((id) => product(id)!), departments),
    productCount: ids.length,
  });
}
