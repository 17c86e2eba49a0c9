import type { Actor } from "../core/staff/permissions";
import type { BackOfficeContext } from "./backOfficeContext";
import type { BackOfficeProduct, ProductDraft } from "./backOfficeTypes";
import { applyRows, createDepartments, type ApplyEntry, type ImportHost } from "./importApply";
import { importColumns, parseYesNo, readMoneyCell, sellUnitOf, taxClassOf, type ImportColumn } from "./importCells";
import { normaliseCode } from "./normaliseCode";
import { productsBySku } from "./productLookups";
import type { Rows } from "./spreadsheet/rows";
import { errorText } from "../core/errorText";
import { STOCK_LIMIT_MILLI } from "../core/pricing/amountLimits";
import { grouped, type TypedRefusal } from "../core/pricing/typedAmounts";
import { BADGE_IN_IMPORT_ROW, MONEY_LIMIT_TEXT } from "./backOfficeTexts";
import { enrolledBadges } from "../core/staff/enrolledBadges";

export interface ImportItem {
  row: number;
  sku: string;
  name: string;
  action: "create" | "update" | "unchanged";
  changes: string[];
}

export interface ImportError {
  row: number;
  sku: string;
  message: string;
}

export interface ImportResult {
  ok: boolean;
  items: ImportItem[];
  errors: ImportError[];
  newCategories: string[];
  counts: { create: number; update: number; unchanged: number; errors: number };
  headerProblem?: string;
}

interface PlanEntry extends ApplyEntry {
  item: ImportItem;
  /** Codes as written, each with its normalised form. */
  codes: { written: string; code: string }[];
}

const REQUIRED: [ImportColumn, string][] = [
  ["sku", "SKU"],
  ["name", "Product name"],
  ["price", "Selling price"],
];
const SKU = /^[A-Z0-9_.-]{2,32}$/;
const RECEIPT_NAME_LENGTH = 24;
// Codes per read, well inside the engine's limit of 32,766 bound values.
const CODE_LOOKUP_CHUNK = 8000;

const cedis = (minor: number) => String(minor / 100);
const STOCK_LIMIT_TEXT = grouped(STOCK_LIMIT_MILLI / 1000);
/** What a refused price or cost cell says on its row. */
function moneyCellProblem(reason: TypedRefusal, label: string, notANumber: string): string {
  if (reason === "too_many_decimals") return `${label} must have at most two decimals`;
  if (reason === "too_large") return `${label} must be at most ${MONEY_LIMIT_TEXT}`;
  if (reason === "negative") return `${label} cannot be below zero`;
  return notANumber;
}

const sameList = (a: string[], b: string[]) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort());

function result(items: ImportItem[], errors: ImportError[], newCategories: string[], headerProblem?: string): ImportResult {
  const count = (action: ImportItem["action"]) => items.filter((i) => i.action === action).length;
  const sorted = errors.map((e, i) => [e, i] as const).sort((a, b) => a[0].row - b[0].row || a[1] - b[1]);
  return {
    ok: headerProblem === undefined,
    items,
    errors: sorted.map(([e]) => e),
    newCategories,
    counts: { create: count("create"), update: count("update"), unchanged: count("unchanged"), errors: errors.length },
    ...(headerProblem === undefined ? {} : { headerProblem }),
  };
}

const headerProblemResult = (problem: string) => result([], [], [], problem);

/** The changes an accepted row makes to an existing product, in the order the preview lists them. */
function changesOf(p: BackOfficeProduct, d: ProductDraft, category: string, codes: string[], active: boolean, stockMilli: number | null) {
  const changes: string[] = [];
  if (d.name !== p.name) changes.push("name");
  if (d.price !== p.price) changes.push(`price ${cedis(p.price ?? 0)} → ${cedis(d.price)}`);
  if (d.costPrice !== p.costPrice) changes.push("cost");
  if (p.departmentName.trim().toLowerCase() !== category.toLowerCase()) changes.push("category");
  if (d.taxClassId !== p.taxClassId) changes.push("tax");
  if (d.sellUnit !== p.sellUnit) changes.push("unit");
  if (!sameList(p.barcodes.map((c) => c.code), codes)) changes.push("barcodes");
  if (d.ageMin !== p.ageMin) changes.push("age");
  if (d.returnable !== p.returnable) changes.push("returnable");
  if (active !== p.active) changes.push(active ? "reactivate" : "deactivate");
  if ((d.receiptName || p.name.slice(0, RECEIPT_NAME_LENGTH)) !== p.receiptName) changes.push("receipt name");
  if (stockMilli !== null && stockMilli !== p.stockMilli) changes.push("stock");
  return changes;
}

/**
 * Creates and updates products from spreadsheet rows, matched by SKU; never deletes. A dry run
 * makes the same checks as the apply and writes nothing. The apply writes each product (its row,
 * codes, price, state and stock) whole or not at all, several products to a batch.
 */
export async function importProducts(
  ctx: ImportHost,
  actor: Actor,
  rows: Rows,
  { dryRun }: { dryRun: boolean },
): Promise<ImportResult> {
  if (!ctx.can(actor, "backoffice.products")) return headerProblemResult("not_allowed");
  const headerIndex = rows.findIndex((r) => r.some((c) => c.trim() !== ""));
  if (headerIndex < 0) return headerProblemResult("The file is empty.");
  const columns = importColumns(rows[headerIndex]!);
  const missing = REQUIRED.filter(([key]) => columns[key] === undefined).map(([, label]) => label);
  if (missing.length > 0) {
    const noun = missing.length === 1 ? "Column" : "Columns";
    return headerProblemResult(`${noun} not found: ${missing.join(", ")}. Use the Varnetica template (first row = column names).`);
  }

  const departmentIds = new Map<string, string>();
  for (const d of await ctx.departments()) {
    const key = d.name.trim().toLowerCase();
    if (!departmentIds.has(key)) departmentIds.set(key, d.id);
  }

  const errors: ImportError[] = [];
  const plan: PlanEntry[] = [];
  const skuRow = new Map<string, number>();
  const codeRow = new Map<string, number>();
  const fileSkus = new Set<string>();
  const data = rows.slice(headerIndex + 1).map((cells, i) => ({ cells, row: headerIndex + i + 2 }));
  const cellOf = (cells: string[], key: ImportColumn) => {
    const index = columns[key];
    return index === undefined ? "" : (cells[index] ?? "").trim();
  };
  for (const { cells } of data) fileSkus.add(cellOf(cells, "sku").toUpperCase());
  // The lane stores SKUs upper-cased, so the file's SKUs name its products exactly.
  const bySku = await productsBySku(ctx, [...fileSkus].filter((sku) => SKU.test(sku)));
  const isBadge = await enrolledBadges(ctx.db, ctx.badgeKey);

  for (const { cells, row } of data) {
    if (cells.every((c) => c.trim() === "")) continue;
    const cell = (key: ImportColumn) => cellOf(cells, key);
    const sku = cell("sku").toUpperCase();
    const fail = (message: string) => errors.push({ row, sku, message });
    if (sku === "") {
      fail("SKU is empty");
      continue;
    }
    if (!SKU.test(sku)) {
      fail("SKU may use only letters, digits, - _ . (2–32 characters)");
      continue;
    }
    const firstRow = skuRow.get(sku);
    if (firstRow !== undefined) {
      fail(`SKU also on row ${firstRow}`);
      continue;
    }
    skuRow.set(sku, row);
    const existing = bySku.get(sku);
    const name = cell("name");
    if (name.length < 2) {
      fail("Product name is empty");
      continue;
    }
    const priceRead = readMoneyCell(cell("price")) ?? ({ ok: false, reason: "empty" } as const);
    if (!priceRead.ok) {
      fail(moneyCellProblem(priceRead.reason, "Selling price", "Selling price must be a number, e.g. 12.50"));
      continue;
    }
    const price = priceRead.value;
    const costText = cell("cost");
    const costRead = costText === "" ? null : readMoneyCell(costText);
    if (costRead !== null && !costRead.ok) {
      fail(moneyCellProblem(costRead.reason, "Cost price", "Cost price must be a number"));
      continue;
    }
    const cost = costText === "" ? (existing?.costPrice ?? null) : (costRead?.value ?? null);
    const taxText = cell("tax");
    const taxClass = taxText === "" ? (existing?.taxClassId ?? "tc-std") : taxClassOf(taxText);
    if (taxClass === undefined) {
      fail("Tax must be Standard, Zero rated or Exempt");
      continue;
    }
    const unitText = cell("unit");
    const sellUnit = unitText === "" ? (existing?.sellUnit ?? "each") : sellUnitOf(unitText);
    if (sellUnit === undefined) {
      fail("Sold by must be each, kg or l");
      continue;
    }
    const ageText = cell("age");
    const age = ageText === "" ? null : Number(ageText);
    if (age !== null && !(Number.isInteger(age) && age >= 0 && age <= 25)) {
      fail("Minimum age must be a whole number 0–25");
      continue;
    }
    const returnable = parseYesNo(cell("returnable"), existing?.returnable ?? true);
    if (returnable === null) {
      fail("Returnable must be Yes or No");
      continue;
    }
    const active = parseYesNo(cell("active"), existing?.active ?? true);
    if (active === null) {
      fail("Active must be Yes or No");
      continue;
    }
    const category = cell("category") || (existing?.departmentName ?? "");
    if (category === "") {
      fail("Category is empty");
      continue;
    }
    const barcodeText = cell("barcodes");
    const written = barcodeText === "" ? (existing?.barcodes ?? []).map((c) => c.code) : barcodeText.split(/[,;\s]+/).filter(Boolean);
    const codes: PlanEntry["codes"] = [];
    let codeProblem = false;
    for (const text of written) {
      const normal = normaliseCode(text);
      if ("error" in normal) {
        fail(`Barcode ${normal.error}`);
        codeProblem = true;
        break;
      }
      if (isBadge(text)) {
        fail(BADGE_IN_IMPORT_ROW);
        codeProblem = true;
        break;
      }
      const other = codeRow.get(normal.code);
      if (other !== undefined && other !== row) {
        fail(`Barcode ${text} is also on row ${other}`);
        codeProblem = true;
        break;
      }
      codeRow.set(normal.code, row);
      if (!codes.some((c) => c.code === normal.code)) codes.push({ written: text, code: normal.code });
    }
    if (codeProblem) continue;
    const stockText = cell("stock").replace(/,/g, "");
    const stock = stockText === "" ? null : Number(stockText);
    if (stock !== null && !Number.isFinite(stock)) {
      fail("Stock on hand must be a number");
      continue;
    }
    const stockMilli = stock === null ? null : Math.round(stock * 1000);
    // A count over the limit would be refused at the apply, where a refused stock is passed over.
    if (stockMilli !== null && Math.abs(stockMilli) > STOCK_LIMIT_MILLI) {
      fail(`Stock on hand must be between -${STOCK_LIMIT_TEXT} and ${STOCK_LIMIT_TEXT}`);
      continue;
    }

    const draft: ProductDraft = {
      ...(existing ? { id: existing.id } : {}),
      sku,
      name,
      receiptName: cell("receipt") || existing?.receiptName || "",
      departmentId: "",
      taxClassId: taxClass,
      sellUnit,
      ageMin: columns.age === undefined ? (existing?.ageMin ?? null) : age,
      discountable: existing?.discountable ?? true,
      returnable,
      trackStock: existing?.trackStock ?? true,
      price,
      costPrice: cost,
      barcodes: codes.map((c) => c.written),
    };
    const changes = existing ? changesOf(existing, draft, category, codes.map((c) => c.code), active, stockMilli) : [];
    const action = !existing ? "create" : changes.length > 0 ? "update" : "unchanged";
    plan.push({ item: { row, sku, name, action, changes }, draft, category, codes, stockMilli, active });
  }

  const accepted = await withoutForeignCodes(ctx, plan, fileSkus, errors);
  const newCategories: string[] = [];
  for (const { category } of accepted) {
    const key = category.toLowerCase();
    if (!departmentIds.has(key) && !newCategories.some((c) => c.toLowerCase() === key)) newCategories.push(category);
  }
  if (dryRun) return result(accepted.map((p) => p.item), errors, newCategories);

  // Filled as each group of rows is written, so a failure that breaks the apply off can still
  // say what was saved before it.
  const failures = new Map<PlanEntry, string>();
  const written = new Set<PlanEntry>();
  const outcome = () => {
    const applied: ImportItem[] = [];
    const all = [...errors];
    for (const entry of accepted) {
      const failure = failures.get(entry);
      if (failure !== undefined) all.push({ row: entry.item.row, sku: entry.item.sku, message: failure });
      else if (entry.item.action === "unchanged" || written.has(entry)) applied.push(entry.item);
    }
    return result(applied, all, newCategories);
  };
  try {
    await createDepartments(ctx, actor, newCategories, departmentIds);
    const changed = accepted.filter((p) => p.item.action !== "unchanged");
    await applyRows(ctx, actor, changed, departmentIds, (entry, failure) => {
      if (failure) failures.set(entry, failure);
      else written.add(entry);
    });
    const final = outcome();
    await ctx.audit.append({
      action: "product.import",
      employeeId: actor.employeeId,
      entityType: "product",
      entityId: "import",
      detail: { ...final.counts, newCategories },
    });
    return final;
  } catch (e) {
    throw new ImportStopped(e, outcome());
  }
}

/**
 * An apply that a database failure broke off: the products saved before it stay saved, and
 * applying the same rows again saves the rest (those already saved come back unchanged).
 */
export class ImportStopped extends Error {
  constructor(
    cause: unknown,
    /** What was saved before the failure, in the shape of a finished import's result. */
    readonly applied: ImportResult,
  ) {
    super(errorText(cause), { cause });
  }
}

/** Rows using a code that a product outside the file holds are left out, one error per such code. */
async function withoutForeignCodes(
  ctx: BackOfficeContext,
  plan: PlanEntry[],
  fileSkus: Set<string>,
  errors: ImportError[],
): Promise<PlanEntry[]> {
  const all = [...new Set(plan.flatMap((p) => p.codes.map((c) => c.code)))];
  const holders = new Map<string, { sku: string; name: string }>();
  for (let i = 0; i < all.length; i += CODE_LOOKUP_CHUNK) {
    const chunk = all.slice(i, i + CODE_LOOKUP_CHUNK);
    const found = await ctx.db.all<{ code: string; sku: string; name: string }>(
      `SELECT pc.code, p.sku, p.name FROM product_code pc JOIN product p ON p.id = pc.product_id
        WHERE pc.deleted = 0 AND pc.code IN (${chunk.map(() => "?").join(", ")})`,
      chunk,
    );
    for (const h of found) holders.set(h.code, h);
  }
  return plan.filter((entry) => {
    let foreign = false;
    for (const { written, code } of entry.codes) {
      const holder = holders.get(code);
      if (!holder || holder.sku === entry.item.sku || fileSkus.has(holder.sku.toUpperCase())) continue;
      errors.push({ row: entry.item.row, sku: entry.item.sku, message: `Barcode ${written} already belongs to ${holder.name} (${holder.sku})` });
      foreign = true;
    }
    return !foreign;
  });
}
