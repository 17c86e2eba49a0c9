export interface PriceRow {
  product_id: string;
  store_id: string | null;
  price_list: string;
  unit_price: number;
  effective_from: number;
  effective_to: number | null;
  priority: number;
}

function isStoreSpecific(row: PriceRow): boolean {
  return row.store_id != null;
}

/** Groups price rows by product, each group in the order in which a price is chosen. */
export function groupPrices(rows: readonly PriceRow[]): Map<string, PriceRow[]> {
  const byProduct = new Map<string, PriceRow[]>();
  for (const row of rows) {
    const group = byProduct.get(row.product_id);
    if (group) group.push(row);
    else byProduct.set(row.product_id, [row]);
  }
  for (const group of byProduct.values()) {
    // Most products have one price; only the others need ordering.
    if (group.length < 2) continue;
    // A store's own price beats any chain-wide one, whatever the priorities.
    group.sort(
      (a, b) =>
        Number(isStoreSpecific(b)) - Number(isStoreSpecific(a)) ||
        b.priority - a.priority ||
        b.effective_from - a.effective_from,
    );
  }
  return byProduct;
}

/** The first row of the sorted group on that list whose window [from, to) holds `at`. */
export function selectPrice(group: readonly PriceRow[] | undefined, at: number, priceList: string): number | null {
  const row = group?.find(
    (r) => r.price_list === priceList && r.effective_from <= at && (r.effective_to == null || r.effective_to > at),
  );
  return row ? row.unit_price : null;
}
