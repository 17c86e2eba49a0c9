import type { BackOfficeContext } from "./backOfficeContext";
import type { BackOfficeProduct, ProductDraft } from "./backOfficeTypes";
import { normaliseCode } from "./normaliseCode";

const marks = (values: unknown[]) => values.map(() => "?").join(", ");

interface LookupRow extends Record<string, unknown> {
  kind: "department" | "tax_class" | "sku" | "code";
  key: string;
  product: string | null;
  name: string | null;
}

/**
 * What a product save checks against the database, read for several drafts in two requests.
 * Saves built from it are recorded here, so a later draft is checked as if the earlier ones had
 * already been stored: a code one of them gave up is free, a code one of them took is held.
 */
export class ProductLookups {
  private constructor(
    private readonly liveIds: Set<string>,
    /** Product id by SKU, deleted products included. */
    private readonly skuOwner: Map<string, string>,
    /** Product id by live code. */
    private readonly codeHolder: Map<string, string>,
    private readonly names: Map<string, string | null>,
    /** The stored products the drafts edit, by id (deleted ones absent). */
    private readonly stored: Map<string, BackOfficeProduct>,
  ) {}

  static async read(ctx: BackOfficeContext, drafts: ProductDraft[]): Promise<ProductLookups> {
    const unique = (values: string[]) => [...new Set(values)];
    const departments = unique(drafts.map((d) => d.departmentId));
    const taxClasses = unique(drafts.map((d) => d.taxClassId));
    const skus = unique(drafts.map((d) => d.sku.trim().toUpperCase()));
    const codes = unique(
      drafts.flatMap((d) => d.barcodes.map((text) => normaliseCode(text)).flatMap((c) => ("error" in c ? [] : [c.code]))),
    );
    const ids = unique(drafts.flatMap((d) => (d.id === undefined ? [] : [d.id])));
    const [rows, products] = await Promise.all([
      ctx.db.all<LookupRow>(
        `SELECT 'department' AS kind, id AS key, NULL AS product, NULL AS name FROM department
           WHERE deleted = 0 AND id IN (${marks(departments)})
         UNION ALL SELECT 'tax_class', id, NULL, NULL FROM tax_class WHERE deleted = 0 AND id IN (${marks(taxClasses)})
         UNION ALL SELECT 'sku', sku, id, NULL FROM product WHERE sku IN (${marks(skus)})
         UNION ALL SELECT 'code', pc.code, pc.product_id, p.name FROM product_code pc LEFT JOIN product p ON p.id = pc.product_id
           WHERE pc.deleted = 0 AND pc.code IN (${marks(codes)})`,
        [...departments, ...taxClasses, ...skus, ...codes],
      ),
      ids.length === 0 ? [] : ctx.products({ includeInactive: true, ids, limit: ids.length }),
    ]);
    const liveIds = new Set<string>();
    const skuOwner = new Map<string, string>();
    const codeHolder = new Map<string, string>();
    const names = new Map<string, string | null>();
    for (const r of rows) {
      if (r.kind === "sku") skuOwner.set(r.key, r.product!);
      else if (r.kind === "code") {
        codeHolder.set(r.key, r.product!);
        names.set(r.product!, r.name);
      } else liveIds.add(`${r.kind}:${r.key}`);
    }
    return new ProductLookups(liveIds, skuOwner, codeHolder, names, new Map(products.map((p) => [p.id, p])));
  }

  departmentExists(id: string): boolean {
    return this.liveIds.has(`department:${id}`);
  }

  taxClassExists(id: string): boolean {
    return this.liveIds.has(`tax_class:${id}`);
  }

  /** The name of the other product that holds the code live ("" when its row is gone), or undefined. */
  heldElsewhere(code: string, productId: string): string | undefined {
    const holder = this.codeHolder.get(code);
    return holder === undefined || holder === productId ? undefined : (this.names.get(holder) ?? "");
  }

  skuTaken(sku: string, productId: string): boolean {
    const owner = this.skuOwner.get(sku);
    return owner !== undefined && owner !== productId;
  }

  product(id: string): BackOfficeProduct | undefined {
    return this.stored.get(id);
  }

  /** Follows a save built from these lookups: its SKU, its name and its live codes. */
  saved(id: string, sku: string, name: string, removed: string[], added: string[]): void {
    for (const [other, owner] of this.skuOwner) if (owner === id && other !== sku) this.skuOwner.delete(other);
    this.skuOwner.set(sku, id);
    this.names.set(id, name);
    for (const code of removed) if (this.codeHolder.get(code) === id) this.codeHolder.delete(code);
    for (const code of added) this.codeHolder.set(code, id);
  }
}
