import { enrolledBadges, type BadgeTest } from "../core/staff/enrolledBadges";
import type { BackOfficeContext } from "./backOfficeContext";
import type { BackOfficeProduct, ProductDraft } from "./backOfficeTypes";
import { normaliseCode } from "./normaliseCode";

const marks = (values: unknown[]) => values.map(() => "?").join(", ");
// Values bound per read, well inside the engine's limit of 32,766.
const READ_VALUES = 8000;

/** The stored products holding these SKUs (inactive ones too), by SKU: only those, however large the catalogue. */
export async function productsBySku(ctx: BackOfficeContext, skus: string[]): Promise<Map<string, BackOfficeProduct>> {
  const unique = [...new Set(skus)];
  const chunks = Array.from({ length: Math.ceil(unique.length / READ_VALUES) }, (_, i) => unique.slice(i * READ_VALUES, (i + 1) * READ_VALUES));
  const found = await Promise.all(chunks.map((chunk) => ctx.products({ includeInactive: true, skus: chunk, limit: chunk.length })));
  return new Map(found.flat().map((p) => [p.sku, p]));
}

/** Whether any of the texts is a live code of a product, matched as a product's codes are: as typed, or as stored. */
export async function isLiveCode(ctx: BackOfficeContext, ...texts: string[]): Promise<boolean> {
  const forms = [
    ...new Set(
      texts.flatMap((text) => {
        const normal = normaliseCode(text);
        return [text.trim(), ...("error" in normal ? [] : [normal.code])];
      }),
    ),
  ];
  return (await ctx.db.get(`SELECT 1 AS x FROM product_code WHERE deleted = 0 AND code IN (${marks(forms)}) LIMIT 1`, forms)) !== undefined;
}

interface LookupRow extends Record<string, unknown> {
  kind: "department" | "tax_class" | "sku" | "code";
  key: string;
  product: string | null;
  name: string | null;
}

/**
 * What a product save checks against the database, read for many drafts at once.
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
    /** Each product's SKU as skuOwner holds it. */
    private readonly skuOf: Map<string, string>,
    /** The stored products the drafts edit, by id (deleted ones absent). */
    private readonly stored: Map<string, BackOfficeProduct>,
    /** Whether a code as typed is an enrolled badge's UID. */
    readonly isBadge: BadgeTest,
  ) {}

  /** What the drafts' checks need, read in a few requests however many drafts there are. */
  static async read(ctx: BackOfficeContext, drafts: ProductDraft[]): Promise<ProductLookups> {
    const badges = await enrolledBadges(ctx.db, ctx.badgeKey);
    const lookups = new ProductLookups(new Set(), new Map(), new Map(), new Map(), new Map(), new Map(), badges);
    const chunks: ProductDraft[][] = [[]];
    let values = 0;
    for (const draft of drafts) {
      // Its department, tax class, SKU and codes.
      const own = 3 + draft.barcodes.length;
      if (values + own > READ_VALUES && chunks.at(-1)!.length > 0) {
        chunks.push([]);
        values = 0;
      }
      chunks.at(-1)!.push(draft);
      values += own;
    }
    await Promise.all(chunks.map((chunk) => lookups.add(ctx, chunk)));
    return lookups;
  }

  private async add(ctx: BackOfficeContext, drafts: ProductDraft[]): Promise<void> {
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
    for (const r of rows) {
      if (r.kind === "sku") {
        this.skuOwner.set(r.key, r.product!);
        this.skuOf.set(r.product!, r.key);
      }
      else if (r.kind === "code") {
        this.codeHolder.set(r.key, r.product!);
        this.names.set(r.product!, r.name);
      } else this.liveIds.add(`${r.kind}:${r.key}`);
    }
    for (const p of products) this.stored.set(p.id, p);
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
    const before = this.skuOf.get(id);
    if (before !== undefined && this.skuOwner.get(before) === id) this.skuOwner.delete(before);
    this.skuOwner.set(sku, id);
    this.skuOf.set(id, sku);
    this.names.set(id, name);
    for (const code of removed) if (this.codeHolder.get(code) === id) this.codeHolder.delete(code);
    for (const code of added) this.codeHolder.set(code, id);
  }
}
