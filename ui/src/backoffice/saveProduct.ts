import type { Statement } from "../core/db/databaseClient";
import { insertStatement } from "../core/db/statements";
import type { Actor } from "../core/staff/permissions";
import { shortId, stillReads, writeBuilt, type BackOfficeContext, type Change } from "./backOfficeContext";
import { openedRefusal, refuse, type BackOfficeProduct, type ProductCode, type ProductDraft, type Refusal, type Saved } from "./backOfficeTypes";
import { normaliseCode } from "./normaliseCode";
import { ProductLookups } from "./productLookups";
import { errorText } from "../core/errorText";
import { MONEY_LIMIT_MINOR } from "../core/pricing/amountLimits";

const SKU = /^[A-Z0-9_.-]{2,32}$/;
const RECEIPT_NAME_LENGTH = 24;

const isAmount = (v: unknown) => Number.isInteger(v) && (v as number) >= 0;

/** The draft's codes normalised, first occurrence kept; or the refusal of the first bad one. */
function draftCodes(barcodes: string[]): ProductCode[] | string {
  const codes: ProductCode[] = [];
  for (const text of barcodes) {
    if (text.trim() === "") continue;
    const code = normaliseCode(text);
    if ("error" in code) return `barcode_invalid: ${code.error}`;
    if (!codes.some((c) => c.code === code.code)) codes.push(code);
  }
  return codes;
}

function fieldRefusal(input: ProductDraft, name: string, sku: string) {
  if (name.length < 2) return refuse("name_required", "name");
  if (!SKU.test(sku)) return refuse("sku_invalid", "sku");
  if (!isAmount(input.price)) return refuse("price_invalid", "price");
  if (input.price > MONEY_LIMIT_MINOR) return refuse("price_too_large", "price");
  if (input.costPrice !== null && !isAmount(input.costPrice)) return refuse("cost_invalid", "costPrice");
  if (input.costPrice !== null && input.costPrice > MONEY_LIMIT_MINOR) return refuse("cost_too_large", "costPrice");
  if (input.ageMin !== null && !(Number.isInteger(input.ageMin) && input.ageMin >= 0 && input.ageMin <= 25))
    return refuse("age_invalid", "ageMin");
  return null;
}

const codeList = (codes: { code: string }[]) =>
  codes
    .map((c) => c.code)
    .sort()
    .join(" ");

/** The changed fields as [before, after]; receipt name, discountable and trackStock are not listed. */
function changedFields(before: BackOfficeProduct, input: ProductDraft, codes: ProductCode[]) {
  const pairs: [string, unknown, unknown][] = [
    ["name", before.name, input.name.trim()],
    ["sku", before.sku, input.sku.trim().toUpperCase()],
    ["price", before.price, input.price],
    ["costPrice", before.costPrice, input.costPrice],
    ["department", before.departmentId, input.departmentId],
    ["taxClass", before.taxClassId, input.taxClassId],
    ["sellUnit", before.sellUnit, input.sellUnit],
    ["barcodes", codeList(before.barcodes), codeList(codes)],
    ["ageMin", before.ageMin, input.ageMin],
    ["returnable", before.returnable, input.returnable],
  ];
  return Object.fromEntries(pairs.filter(([, a, b]) => a !== b).map(([key, a, b]) => [key, [a, b]]));
}

/**
 * Creates or edits a product with its codes and regular price, in one audited batch. Every save is
 * recorded, one that changes nothing too (a new version, its outbox row and "product.updated"):
 * the back office's gate keeps one press from saving twice.
 */
export async function saveProduct(ctx: BackOfficeContext, actor: Actor, input: ProductDraft): Promise<Saved> {
  // A draft refused on its own fields costs no read.
  if (!ctx.can(actor, "backoffice.products")) return refuse("not_allowed");
  const invalid = fieldRefusal(input, input.name.trim(), input.sku.trim().toUpperCase());
  if (invalid) return invalid;
  // The editor holds a receipt name to what a receipt prints: a longer one is refused as it
  // stands, never saved shorter than it was shown.
  if (input.receiptName.trim().length > RECEIPT_NAME_LENGTH) return refuse("receipt_name_too_long", "receiptName");
  try {
    return await writeBuilt(ctx, actor, async () => {
      const change = productChange(ctx, actor, input, await ProductLookups.read(ctx, [input]));
      if ("ok" in change) return change;
      return { change, answer: { ok: true as const, id: change.id } };
    });
  } catch (e) {
    // A uniqueness conflict comes from a save made at the same time.
    if (errorText(e).includes("UNIQUE")) return refuse("conflict_try_again");
    throw e;
  }
}

/**
 * The rows and audit entry of a product save after all its checks against the lookups, or the
 * first refusal. An edit's batch is refused unless the product is still the version the lookups
 * read, so its audit entry's "before" values are the ones it replaced; an edit from an editor is
 * refused outright unless that is also the version the editor opened. The lookups record the save,
 * so the next draft checked against them sees it.
 */
export function productChange(
  ctx: BackOfficeContext,
  actor: Actor,
  input: ProductDraft,
  lookups: ProductLookups,
): (Change & { id: string }) | Refusal {
  if (!ctx.can(actor, "backoffice.products")) return refuse("not_allowed");
  const name = input.name.trim();
  const sku = input.sku.trim().toUpperCase();
  const invalid = fieldRefusal(input, name, sku);
  if (invalid) return invalid;
  if (!lookups.departmentExists(input.departmentId)) return refuse("department_required", "departmentId");
  if (!lookups.taxClassExists(input.taxClassId)) return refuse("tax_class_required", "taxClassId");
  const codes = draftCodes(input.barcodes);
  if (typeof codes === "string") return refuse(codes, "barcodes");
  // The till takes a badge's tap for staff, never for the product, so such a code would never sell it.
  if (input.barcodes.some(lookups.isBadge)) return refuse("barcode_is_badge", "barcodes");
  const id = input.id ?? shortId(ctx, "p-");
  for (const { code } of codes) {
    const holder = lookups.heldElsewhere(code, id);
    if (holder !== undefined) return refuse(`barcode_in_use: ${code} is already on ${holder}`, "barcodes");
  }
  if (lookups.skuTaken(sku, id)) return refuse("sku_in_use", "sku");
  let existing: BackOfficeProduct | undefined;
  if (input.id !== undefined) {
    existing = lookups.product(input.id);
    if (!existing) return refuse("not_found");
    const moved = openedRefusal(input.version, existing.version);
    if (moved) return moved;
  }

  const now = ctx.now();
  const columns = {
    name,
    sku,
    receipt_name: (input.receiptName.trim() || name).slice(0, RECEIPT_NAME_LENGTH),
    department_id: input.departmentId,
    tax_class_id: input.taxClassId,
    sell_unit: input.sellUnit,
    is_weighed: input.sellUnit === "each" ? 0 : 1,
    age_min: input.ageMin,
    discountable: input.discountable ? 1 : 0,
    returnable: input.returnable ? 1 : 0,
    track_stock: input.trackStock ? 1 : 0,
    cost_price: input.costPrice,
  };
  const statements: Statement[] = [];
  if (existing) {
    const keys = Object.keys(columns);
    statements.push(stillReads("SELECT version FROM product WHERE id = ?", [id], existing.version), {
      sql: `UPDATE product SET ${keys.map((k) => `${k} = ?`).join(", ")}, version = version + 1 WHERE id = ?`,
      params: [...Object.values(columns), id],
    });
  } else {
    statements.push(insertStatement("product", { id, ...columns, active: 1, version: 1 }));
  }
  const stored = existing?.barcodes ?? [];
  const removed = stored.filter((old) => !codes.some((c) => c.code === old.code)).map((c) => c.code);
  const added = codes.filter((c) => !stored.some((old) => old.code === c.code));
  for (const code of removed)
    statements.push({ sql: "UPDATE product_code SET deleted = 1, version = version + 1 WHERE code = ?", params: [code] });
  for (const c of added) {
    statements.push(
      insertStatement(
        "product_code",
        { code: c.code, product_id: id, kind: c.kind, pack_qty_milli: 1000, version: 1, deleted: 0 },
        "ON CONFLICT(code) DO UPDATE SET product_id = excluded.product_id, kind = excluded.kind, deleted = 0, version = product_code.version + 1",
      ),
    );
  }
  const priceChanged = !existing || existing.price !== input.price;
  if (priceChanged) {
    statements.push(
      {
        sql: `UPDATE price SET effective_to = ?, version = version + 1 WHERE product_id = ? AND price_list = 'regular'
          AND deleted = 0 AND effective_to IS NULL AND store_id IS NULL`,
        params: [now, id],
      },
      insertStatement("price", {
        id: "pr-" + ctx.newId(),
        product_id: id,
        store_id: null,
        price_list: "regular",
        unit_price: input.price,
        effective_from: now,
        version: 1,
      }),
    );
  }
  const changes = { ...columns, price: input.price, barcodes: codes.map((c) => c.code) };
  statements.push(ctx.outbox("product", id, changes));
  const action = !existing ? "product.created" : priceChanged ? "product.price_changed" : "product.updated";
  const detail = existing ? changedFields(existing, input, codes) : { created: changes };
  lookups.saved(id, sku, name, removed, added.map((c) => c.code));
  return { id, statements, entry: { action, entityType: "product", entityId: id, detail } };
}
