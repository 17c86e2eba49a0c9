import { useEffect, useRef, useState } from "react";
import { Message, Toggle, type PanelMessage } from "../screens/Workspace";
import { MessageSlot } from "../screens/MessageSlot";
import { useEditorMessage } from "../screens/useEditorMessage";
import type { BackOfficePort } from "./backOfficePort";
import { readField, refuses } from "../core/pricing/typedAmounts";
import { AmountField } from "../screens/AmountField";
import { takesReads } from "../lane/wedgeDetector";
import { backOfficeErrorText, COST_RULE, formatPriceInput, formatQuantityMilli, notSavedText, PRICE, PRICE_RULE, stockQuantity } from "./backOfficeTexts";
import {
  CHANGED_SINCE_OPENED,
  versionAfterWrite,
  type BackOfficeProduct,
  type DepartmentRow,
  type ProductCode,
  type ProductDraft,
  type SellUnit,
  type TaxClassRow,
} from "./backOfficeTypes";
import { ImportPanel } from "./ImportPanel";
import { useWriteGate } from "./WriteGate";

export const emptyProductDraft: ProductDraft = {
  sku: "",
  name: "",
  receiptName: "",
  departmentId: "",
  taxClassId: "tc-std",
  sellUnit: "each",
  ageMin: null,
  discountable: true,
  returnable: true,
  trackStock: true,
  price: 0,
  costPrice: null,
  barcodes: [],
};

const SHOWN_DIGITS: Partial<Record<ProductCode["kind"], number>> = { ean8: 8, upc_a: 12, ean13: 13 };

/** A stored code as typed back: the code normalisation turns this text into the same stored code. */
export const codeText = (c: ProductCode) => (SHOWN_DIGITS[c.kind] ? c.code.slice(-SHOWN_DIGITS[c.kind]!) : c.code);

export function marginText(price: number | null, cost: number | null): string {
  if (!price || cost === null) return "—";
  return `${Math.floor(((price - cost) * 100) / price + 0.5)}%`;
}

interface Draft extends ProductDraft {
  priceText: string;
  costText: string;
  codesText: string;
  ageText: string;
}

type Selection = null | "new" | BackOfficeProduct;

// Rows drawn at first; more follow as the end of the table scrolls into view. Drawing all 500
// rows took longer than the search itself at every keystroke.
const ROWS_DRAWN = 40;
type StockForm = { mode: "count" | "waste"; qty: string; note: string };
const freshStock: StockForm = { mode: "count", qty: "", note: "" };
// The store itself is a department row but not a category a product can be filed under.
const isCategory = (d: DepartmentRow) => d.id !== "store";
const firstCategory = (departments: DepartmentRow[]) => departments.find(isCategory)?.id ?? "";

type Choice = { id: string; name: string };
/**
 * A choice's options with the one the product holds, named as its record names it, first when the
 * list lacks it (read before the import or the page that made it, or a read that failed): a choice
 * that lacks its value shows another, which Save does not send and the next edit of it would.
 */
const holding = (list: Choice[], held: string, stored: Choice | null): Choice[] =>
  stored && stored.id === held && !list.some((c) => c.id === held) ? [stored, ...list] : list;

/** An import changed the product open in the editor, where nothing was typed. */
export const IMPORT_CHANGED_SHOWN = "The import changed this product: it is shown as it now stands.";
/** An import changed the product open in the editor, where something was typed. */
export const IMPORT_CHANGED_TYPED =
  "The import changed this product since you opened it. What you typed is kept, but Save will not write over the import: open the product again from the list to see the change, then make your edit again.";

export function ProductsPanel({ port, fmt }: { port: BackOfficePort; fmt(minor: number): string }) {
  const [search, setSearch] = useState("");
  const [includeInactive, setIncludeInactive] = useState(false);
  const [list, setList] = useState<BackOfficeProduct[]>([]);
  const [drawn, setDrawn] = useState(ROWS_DRAWN);
  const more = useRef<HTMLTableRowElement>(null);
  const [departments, setDepartments] = useState<DepartmentRow[]>([]);
  const [taxClasses, setTaxClasses] = useState<TaxClassRow[]>([]);
  const [selection, setSelection] = useState<Selection>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const editor = useEditorMessage<NonNullable<PanelMessage>>();
  const { msg, say } = editor;
  const [stock, setStock] = useState<StockForm>(freshStock);
  const [importOpen, setImportOpen] = useState(false);
  const press = useWriteGate((cause) => say({ ok: false, text: notSavedText(cause) }));

  // Read again after a change, the list keeps the rows already drawn; a new search starts over.
  const readList = (s = search, inactive = includeInactive) =>
    port.products({ search: s, includeInactive: inactive }).then(setList, () => undefined);

  // The categories and tax classes are read again as the editor opens and after an import, which
  // may have made categories, so that it offers what the lane holds now. A read answered after a
  // newer one was asked is dropped; one that fails leaves the lists as they were.
  const listsAsked = useRef(0);
  function readLists() {
    const asked = ++listsAsked.current;
    const newest = () => asked === listsAsked.current;
    port.departments().then((read) => {
      if (!newest()) return;
      setDepartments(read);
      // A new product opened before its categories arrived shows the first one in its list: make
      // it the one saved, as it is for one opened after.
      const first = firstCategory(read);
      setDraft((d) => (d && !d.id && d.departmentId === "" ? { ...d, departmentId: first } : d));
    }, () => undefined);
    port.taxClasses().then((read) => newest() && setTaxClasses(read), () => undefined);
  }
  useEffect(readLists, [port]);
  useEffect(() => {
    // Every keystroke asks again; a stale answer must not overwrite a newer one.
    let current = true;
    port.products({ search, includeInactive }).then(
      (rows) => {
        if (!current) return;
        setList(rows);
        setDrawn(ROWS_DRAWN);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [port, search, includeInactive]);
  useEffect(() => {
    const end = more.current;
    if (!end) return;
    const watch = new IntersectionObserver((seen) => {
      if (seen.some((e) => e.isIntersecting)) setDrawn((n) => n + ROWS_DRAWN);
    });
    watch.observe(end);
    return () => watch.disconnect();
  }, [list, drawn]);

  const categories = departments.filter(isCategory);
  const selectedId = selection && selection !== "new" ? selection.id : null;
  // The editor and the search as they are when a write's answer or another page's change comes,
  // renders after the one that began the write or listened for the change.
  const latest = useRef({ selectedId, draft, search, includeInactive });
  useEffect(() => {
    latest.current = { selectedId, draft, search, includeInactive };
  });
  // The selection is read again after every change, so a product the list no longer holds (taken
  // off sale with inactive ones not listed) shows as it now stands.
  const edited = selectedId ? (list.find((p) => p.id === selectedId) ?? (selection as BackOfficeProduct)) : null;
  // A typed price, cost or quantity that its reader refuses says so, and nothing that would write it is pressed.
  const priceRead = readField(PRICE, draft?.priceText ?? "");
  const costRead = readField(PRICE, draft?.costText ?? "");
  const fieldRefusal = refuses(priceRead) ? PRICE_RULE : refuses(costRead) ? COST_RULE : null;
  const quantity = stockQuantity(edited?.sellUnit ?? "each");
  const quantityRead = readField(quantity.rule, stock.qty);
  const shownMsg = fieldRefusal ? { ok: false, text: fieldRefusal } : msg;

  function open(p: "new" | BackOfficeProduct) {
    editor.opened();
    readLists();
    // The same product shown again as it now stands (saved on another page, or by an import) keeps
    // the count or waste being typed in its stock card.
    if (p === "new" || p.id !== latest.current.selectedId) setStock(freshStock);
    setSelection(p);
    if (p === "new") {
      setDraft({ ...emptyProductDraft, departmentId: firstCategory(departments), priceText: "", costText: "", codesText: "", ageText: "" });
    } else {
      setDraft({
        id: p.id,
        sku: p.sku,
        name: p.name,
        receiptName: p.receiptName,
        departmentId: p.departmentId,
        taxClassId: p.taxClassId,
        sellUnit: p.sellUnit,
        ageMin: p.ageMin,
        discountable: p.discountable,
        returnable: p.returnable,
        trackStock: p.trackStock,
        price: p.price ?? 0,
        costPrice: p.costPrice,
        barcodes: p.barcodes.map((c) => c.code),
        version: p.version,
        priceText: formatPriceInput(p.price ?? 0),
        costText: formatPriceInput(p.costPrice),
        codesText: p.barcodes.map(codeText).join("\n"),
        ageText: p.ageMin === null ? "" : String(p.ageMin),
      });
    }
  }

  /**
   * The product as it now stands after a change to it, unless another was opened meanwhile. A read
   * that fails leaves it as it was: the change itself was written.
   */
  async function reread(id: string, sku: string, stillOpen = () => true) {
    const now = (await port.products({ search: sku, includeInactive: true }).catch(() => [])).find((p) => p.id === id);
    if (now) setSelection((s) => (stillOpen() && (s === "new" || (s && s.id === id)) ? now : s));
  }

  async function save() {
    if (!draft) return;
    const sent = editor.shown();
    const { priceText: _price, costText: _cost, codesText, ageText, id: _id, ...fields } = draft;
    // An empty price goes on to the service, which refuses it in its own words.
    const out: ProductDraft = {
      ...fields,
      ...(selectedId ? { id: selectedId } : {}),
      ageMin: ageText === "" ? null : Number(ageText),
      price: priceRead.ok ? priceRead.value : NaN,
      costPrice: costRead.ok ? costRead.value : null,
      barcodes: codesText.split(/[\s,]+/).filter((c) => c !== ""),
    };
    const result = await port.saveProduct(out);
    if (!result.ok) {
      say({ ok: false, text: backOfficeErrorText(result) });
      // Opened again from the list, the product shows the change that refused the save.
      if (result.reason === CHANGED_SINCE_OPENED) await readList();
      return;
    }
    // Unless another product was opened meanwhile, the editor now stands on what it stored; what
    // was typed while the save was on its way stays unsaved.
    if (sent.stillOpen()) setDraft((d) => (d ? { ...d, id: result.id, version: versionAfterWrite(out.version) } : d));
    await readList();
    await reread(result.id, out.sku, sent.stillOpen);
    if (sent.stored()) say({ ok: true, text: "Saved. The till uses the new details immediately." });
  }

  async function toggleActive() {
    if (!edited) return;
    const result = await port.setActive(edited.id, !edited.active);
    if (result.ok) setDraft((d) => (d?.id === edited.id ? { ...d, version: versionAfterWrite(d.version) } : d));
    await readList();
    await reread(edited.id, edited.sku);
    say(
      result.ok
        ? { ok: true, text: edited.active ? "Product deactivated (cannot be sold)." : "Product active again." }
        : { ok: false, text: backOfficeErrorText(result) },
    );
  }

  /** The product open in the editor as it now stands, where a change made elsewhere changed it since it was opened; null where none did. */
  async function changedSinceOpened(): Promise<BackOfficeProduct | null> {
    const id = latest.current.selectedId;
    if (!id) return null;
    const [now] = await port.products({ id, includeInactive: true }).catch(() => []);
    const { selectedId: still, draft: d } = latest.current;
    return now && still === id && d && d.version !== now.version ? now : null;
  }

  /**
   * An import may have changed the product open in the editor. With nothing typed there, the editor
   * shows it as it now stands; what was typed is kept and told that Save will not write over the import.
   */
  async function importedOver() {
    const now = await changedSinceOpened();
    if (!now) return;
    if (!editor.untouched()) {
      say({ ok: false, text: IMPORT_CHANGED_TYPED });
      return;
    }
    open(now);
    say({ ok: true, text: IMPORT_CHANGED_SHOWN });
  }

  // Saved on another page of the lane: the lists as they now stand, and the product open in the
  // editor as it now stands where nothing was typed in it; what was typed stays, and its save is refused.
  useEffect(
    () =>
      port.onLaneChange(async (change) => {
        if (change !== "catalogue") return;
        readLists();
        void readList(latest.current.search, latest.current.includeInactive);
        const now = await changedSinceOpened();
        if (now && editor.untouched()) open(now);
      }),
    [port],
  );

  async function record() {
    if (!edited) return;
    // Blanks only read as a count of 0.
    const milli = quantityRead.ok ? quantityRead.value * quantity.milliPerUnit : 0;
    const adjustment =
      stock.mode === "count" ? { countedMilli: milli, reason: "adjust" as const, note: stock.note } : { deltaMilli: -milli, reason: "waste" as const, note: stock.note };
    const result = await port.adjustStock(edited.id, adjustment);
    if (!result.ok) {
      say({ ok: false, text: backOfficeErrorText(result) });
      return;
    }
    setStock({ ...stock, qty: "", note: "" });
    await readList();
    await reread(edited.id, edited.sku);
    say({ ok: true, text: `Stock ${result.deltaMilli > 0 ? "+" : ""}${formatQuantityMilli(result.deltaMilli, edited.sellUnit)} recorded.` });
  }

  const set = (fields: Partial<Draft>) => {
    editor.edited();
    setDraft((d) => (d ? { ...d, ...fields } : d));
  };
  // What was said of the last press is stale once a quantity is typed again.
  const typeQuantity = (qty: string) => {
    say(null);
    setStock({ ...stock, qty });
  };

  return (
    <div className="ws-split">
      <div className="ws-list">
        {importOpen && (
          <ImportPanel
            port={port}
            fmt={fmt}
            onClose={() => setImportOpen(false)}
            onDone={async () => {
              readLists();
              await readList();
              await importedOver();
            }}
          />
        )}
        <div className="ws-toolbar">
          <input
            type="search"
            aria-label="Search products"
            placeholder="Search name, SKU or scan a barcode"
            value={search}
            autoFocus
            {...takesReads}
            onChange={(e) => setSearch(e.target.value)}
          />
          <label className="inline">
            <input type="checkbox" checked={includeInactive} onChange={(e) => setIncludeInactive(e.target.checked)} /> inactive
          </label>
          <button type="button" onClick={() => open("new")}>
            New product
          </button>
          <button type="button" onClick={() => setImportOpen(true)}>
            Import from Excel
          </button>
        </div>
        <table className="tbl" aria-label="Products">
          <thead>
            <tr>
              <th>SKU</th>
              <th>Name</th>
              <th>Category</th>
              <th className="r">Price</th>
              <th className="r">Cost</th>
              <th className="r">Margin</th>
              <th className="r">Stock</th>
            </tr>
          </thead>
          <tbody>
            {list.slice(0, drawn).map((p) => (
              <tr
                key={p.id}
                className={["clickable", p.id === selectedId ? "selected" : "", p.active ? "" : "inactive"].join(" ")}
                onClick={() => open(p)}
              >
                <td className="muted">{p.sku}</td>
                <td>
                  {p.name} {!p.active && <span className="pill">inactive</span>}
                </td>
                <td className="muted">{p.departmentName}</td>
                <td className="r">{p.price === null ? "—" : `${fmt(p.price)}${p.sellUnit === "each" ? "" : `/${p.sellUnit}`}`}</td>
                <td className="r muted">{p.costPrice === null ? "—" : fmt(p.costPrice)}</td>
                <td className="r muted">{marginText(p.price, p.costPrice)}</td>
                <td className="r">{p.trackStock ? formatQuantityMilli(p.stockMilli, p.sellUnit) : "—"}</td>
              </tr>
            ))}
            {drawn < list.length && (
              <tr ref={more} aria-hidden="true">
                <td colSpan={7} />
              </tr>
            )}
          </tbody>
        </table>
      </div>
      <section className="ws-card" style={{ width: 440 }} aria-label="Product editor">
        {!draft ? (
          <p className="muted">
            Select a product to edit, or create a new one. Price changes apply from now; the old price is kept for refunds and reports.
          </p>
        ) : (
          <>
            <h3>{selectedId ? draft.name : "New product"}</h3>
            <div className="form2">
              <label className="full">
                Name
                <input value={draft.name} onChange={(e) => set({ name: e.target.value })} />
              </label>
              <label>
                SKU
                <input value={draft.sku} onChange={(e) => set({ sku: e.target.value.toUpperCase() })} />
              </label>
              <label>
                Receipt name (24)
                <input value={draft.receiptName} maxLength={24} placeholder={draft.name.slice(0, 24)} onChange={(e) => set({ receiptName: e.target.value })} />
              </label>
              <label>
                Category
                <select value={draft.departmentId} onChange={(e) => set({ departmentId: e.target.value })}>
                  {holding(categories, draft.departmentId, edited && { id: edited.departmentId, name: edited.departmentName }).map((d) => (
                    <option key={d.id} value={d.id}>
                      {d.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Tax
                <select value={draft.taxClassId} onChange={(e) => set({ taxClassId: e.target.value })}>
                  {holding(taxClasses, draft.taxClassId, edited && { id: edited.taxClassId, name: edited.taxClassCode }).map((t) => (
                    <option key={t.id} value={t.id}>
                      {t.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Selling price (GH₵, tax incl.)
                <AmountField rule={PRICE} text={draft.priceText} onText={(priceText) => set({ priceText })} />
              </label>
              <label>
                Cost price (GH₵)
                <AmountField rule={PRICE} text={draft.costText} onText={(costText) => set({ costText })} />
              </label>
              <label>
                Sold by
                <select value={draft.sellUnit} onChange={(e) => set({ sellUnit: e.target.value as SellUnit })}>
                  <option value="each">Each</option>
                  <option value="kg">Weight (kg)</option>
                  <option value="l">Volume (l)</option>
                </select>
              </label>
              <label>
                Minimum age
                <input
                  inputMode="numeric"
                  placeholder="none"
                  value={draft.ageText}
                  onChange={(e) => set({ ageText: e.target.value.replace(/\D/g, "").slice(0, 2) })}
                />
              </label>
              <label className="full">
                Barcodes / PLU (one per line — scan to add)
                <textarea style={{ minHeight: 70 }} {...takesReads} value={draft.codesText} onChange={(e) => set({ codesText: e.target.value })} />
              </label>
            </div>
            <div className="seg">
              <Toggle pressed={draft.discountable} onClick={() => set({ discountable: !draft.discountable })}>
                Discountable
              </Toggle>
              <Toggle pressed={draft.returnable} onClick={() => set({ returnable: !draft.returnable })}>
                Returnable
              </Toggle>
              <Toggle pressed={draft.trackStock} onClick={() => set({ trackStock: !draft.trackStock })}>
                Track stock
              </Toggle>
            </div>
            <MessageSlot>{shownMsg && <Message msg={shownMsg} />}</MessageSlot>
            <div className="actions">
              {edited && (
                <button type="button" onClick={press(toggleActive)}>
                  {edited.active ? "Deactivate" : "Reactivate"}
                </button>
              )}
              <button type="button" className="primary" disabled={fieldRefusal !== null} onClick={press(save)}>
                Save
              </button>
            </div>
            {edited?.trackStock && (
              <>
                <h4>{`Stock · on hand ${formatQuantityMilli(edited.stockMilli, edited.sellUnit)}`}</h4>
                <div className="seg">
                  <Toggle pressed={stock.mode === "count"} onClick={() => setStock({ ...stock, mode: "count" })}>
                    Stock count
                  </Toggle>
                  <Toggle pressed={stock.mode === "waste"} onClick={() => setStock({ ...stock, mode: "waste" })}>
                    Write off (waste)
                  </Toggle>
                </div>
                <div className="form2">
                  <label>
                    {`${stock.mode === "count" ? "Counted on shelf" : "Quantity wasted"} (${edited.sellUnit})`}
                    <AmountField rule={quantity.rule} text={stock.qty} onText={typeQuantity} />
                  </label>
                  <label>
                    Note
                    <input value={stock.note} onChange={(e) => setStock({ ...stock, note: e.target.value })} />
                  </label>
                </div>
                <MessageSlot>
                  {refuses(quantityRead) && (
                    <p className="err" role="alert">
                      {quantity.text}
                    </p>
                  )}
                </MessageSlot>
                <div className="actions">
                  <button type="button" disabled={stock.qty === "" || refuses(quantityRead)} onClick={press(record)}>
                    Record
                  </button>
                </div>
              </>
            )}
          </>
        )}
      </section>
    </div>
  );
}
