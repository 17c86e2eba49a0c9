import type { DatabaseClient } from "../db/databaseClient";
import { oneAtATime } from "../oneAtATime";
import type { CatalogSnapshot, LoadedCatalog } from "./catalogTypes";
import { loadCatalogSnapshot, type CatalogDeps } from "./loadCatalogSnapshot";

/**
 * The lane's catalogue. Its members forward to the current load, so references taken at boot
 * stay valid; a reload becomes current only once it has loaded whole, and reloads run one at a
 * time, so the last one asked is the one that stays current.
 */
export async function openCatalog(db: DatabaseClient, storeId: string, deps: CatalogDeps = {}): Promise<CatalogSnapshot> {
  let current: LoadedCatalog = await loadCatalogSnapshot(db, storeId, deps);
  const reload = oneAtATime(async () => {
    current = await loadCatalogSnapshot(db, storeId, deps);
    return current.productCount;
  });
  return {
    catalog: {
      product: (id) => current.catalog.product(id),
      unitPrice: (productId, at, priceList) => current.catalog.unitPrice(productId, at, priceList),
      activePromotions: (at) => current.catalog.activePromotions(at),
    },
    codes: {
      findByCode: (code) => current.codes.findByCode(code),
      variableRules: () => current.codes.variableRules(),
    },
    search: (text) => current.search(text),
    get productCount() {
      return current.productCount;
    },
    reload,
  };
}
