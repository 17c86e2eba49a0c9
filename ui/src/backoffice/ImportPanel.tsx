import { useRef, useState } from "react";
import type { BackOfficePort } from "./backOfficePort";
import { ImportStopped, type ImportResult } from "./productImport";
import { readSpreadsheetRows, refuseLargeFile } from "./spreadsheet/readSpreadsheetRows";
import type { Rows } from "./spreadsheet/rows";
import { FileTooLarge } from "./spreadsheet/tooLarge";
import { errorText } from "../core/errorText";
import { notSavedText } from "./backOfficeTexts";
import { useWriteGate } from "./WriteGate";

export const TEMPLATE_NAME = "Varnetica-POS-products-template.xlsx";

export const importErrorTexts: Record<string, string> = {
  not_xlsx: "This is not an Excel (.xlsx) file.",
  old_xls: "Old .xls files are not supported: in Excel choose File → Save As → Excel Workbook (.xlsx).",
  no_sheet: "The file has no Products sheet.",
  not_allowed: "You do not have permission to import products.",
};

// A file too large to import says so in a sentence of its own.
const readFailureText = (e: unknown) => {
  const message = errorText(e);
  if (e instanceof FileTooLarge) return message;
  return importErrorTexts[message] ?? `The file could not be read (${message}).`;
};

export function importButtonText(busy: boolean, n: number): string {
  if (busy) return "Importing…";
  if (n === 0) return "Nothing to import";
  return `Import ${n} product${n === 1 ? "" : "s"}`;
}

/** An apply that broke off: why, what was saved before it, and that applying again saves the rest. */
export function importStoppedText(e: unknown): string {
  const why = `The import stopped: ${errorText(e)}.`;
  if (!(e instanceof ImportStopped)) return `${why} Import again to save the rest.`;
  const { create, update } = e.applied.counts;
  return `${why} Saved before it stopped: ${create} new, ${update} updated. Import again to save the rest.`;
}

/** Where "Download template" put the template: a file of that name already there keeps its content, and the template goes under a free name. */
export const templateSavedText = (path: string) => `Template saved as ${path}`;

export const templateNotSavedText = (e: unknown) => `The template could not be saved (${errorText(e)}).`;

export function importedText(c: ImportResult["counts"]): string {
  return `Imported: ${c.create} new, ${c.update} updated${c.errors > 0 ? `, ${c.errors} skipped` : ""}. The till uses the new prices now.`;
}

/** Product import: a dry run shows what would change; nothing is stored before the import button. */
export function ImportPanel(props: { port: BackOfficePort; fmt(minor: number): string; onClose(): void; onDone(): Promise<void> | void }) {
  const { port } = props;
  const [rows, setRows] = useState<Rows | null>(null);
  const [fileName, setFileName] = useState("");
  const [preview, setPreview] = useState<ImportResult | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [templateSaved, setTemplateSaved] = useState("");
  const saving = useRef(false);
  const press = useWriteGate((cause) => setError(notSavedText(cause)));

  // The host saves it, so the card can say where it went; a browser would say so in its own bar,
  // and the lane's window has none.
  async function downloadTemplate() {
    if (saving.current) return;
    saving.current = true;
    setError("");
    setTemplateSaved("");
    try {
      setTemplateSaved(templateSavedText(await port.saveDownload(`templates/${TEMPLATE_NAME}`)));
    } catch (e) {
      setError(templateNotSavedText(e));
    } finally {
      saving.current = false;
    }
  }

  async function choose(file: File | undefined) {
    if (!file) return;
    setError("");
    setTemplateSaved("");
    setPreview(null);
    setResult(null);
    setRows(null);
    setBusy(true);
    setFileName(file.name);
    try {
      refuseLargeFile(file.name, file.size);
      const read = await readSpreadsheetRows(file.name, new Uint8Array(await file.arrayBuffer()));
      setRows(read);
      const dry = await port.importProducts(read, true);
      if (dry.headerProblem !== undefined) setError(importErrorTexts[dry.headerProblem] ?? dry.headerProblem);
      else setPreview(dry);
    } catch (e) {
      setError(readFailureText(e));
    } finally {
      setBusy(false);
    }
  }

  async function apply() {
    if (!rows) return;
    setBusy(true);
    setError("");
    try {
      let applied: ImportResult;
      try {
        applied = await port.importProducts(rows, false);
      } catch (e) {
        await stopped(rows, e);
        return;
      }
      setResult(applied);
      setPreview(null);
      await props.onDone();
    } finally {
      setBusy(false);
    }
  }

  async function stopped(applying: Rows, e: unknown) {
    setError(importStoppedText(e));
    const nothingSaved = e instanceof ImportStopped && e.applied.counts.create + e.applied.counts.update === 0;
    if (!nothingSaved) await props.onDone();
    // What is left to save; should even the dry run fail, the earlier preview stays.
    const left = await port.importProducts(applying, true).catch(() => null);
    if (left && left.headerProblem === undefined) setPreview(left);
  }

  const n = preview ? preview.counts.create + preview.counts.update : 0;
  const changing = preview ? preview.items.filter((i) => i.action !== "unchanged").slice(0, 300) : [];

  return (
    <section className="ws-card import-card" aria-label="Import from Excel">
      <div className="ws-toolbar">
        <h3 className="grow">Import products from Excel</h3>
        <a
          className="button"
          href={`templates/${TEMPLATE_NAME}`}
          download={TEMPLATE_NAME}
          onClick={(e) => {
            e.preventDefault();
            void downloadTemplate();
          }}
        >
          Download template
        </a>
        <button type="button" onClick={props.onClose}>
          Close
        </button>
      </div>
      <p className="muted">
        Fill in the template (one row per item), save it, and choose it here. You see what will change before anything is saved. Existing SKUs are
        updated, new SKUs created.
      </p>
      {templateSaved && (
        <div className="okmsg" role="status">
          {templateSaved}
        </div>
      )}
      <div className="ws-toolbar">
        <label className="file-button">
          {busy ? "Reading…" : "Choose Excel or CSV file"}
          <input
            type="file"
            accept=".xlsx,.csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,text/csv"
            disabled={busy}
            onChange={(e) => {
              const file = e.target.files?.[0];
              // Reset so that choosing the same file again reads it again.
              e.target.value = "";
              void choose(file);
            }}
          />
        </label>
        {fileName && <span className="muted">{fileName}</span>}
      </div>
      {error && (
        <div className="err" role="alert">
          {error}
        </div>
      )}
      {preview && (
        <>
          <div className="ws-toolbar" role="group" aria-label="Summary">
            <span className="pill ok">{`${preview.counts.create} new`}</span>
            <span className="pill">{`${preview.counts.update} to update`}</span>
            <span className="pill">{`${preview.counts.unchanged} unchanged`}</span>
            <span className={preview.counts.errors > 0 ? "pill bad" : "pill"}>{`${preview.counts.errors} with problems`}</span>
            {preview.newCategories.length > 0 && <span className="muted">{`New categories: ${preview.newCategories.join(", ")}`}</span>}
          </div>
          {preview.errors.length > 0 && (
            <>
              <strong>Rows that will be skipped (fix them in the file and choose it again):</strong>
              <div className="scroll-180">
                <table className="tbl" aria-label="Rows with problems">
                  <thead>
                    <tr>
                      <th>Row</th>
                      <th>SKU</th>
                      <th>Problem</th>
                    </tr>
                  </thead>
                  <tbody>
                    {preview.errors.slice(0, 200).map((e, i) => (
                      <tr key={i}>
                        <td>{e.row}</td>
                        <td>{e.sku}</td>
                        <td>{e.message}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          )}
          {changing.length > 0 && (
            <div className="scroll-200">
              <table className="tbl" aria-label="Changes">
                <thead>
                  <tr>
                    <th>Row</th>
                    <th>SKU</th>
                    <th>Product</th>
                    <th>Change</th>
                  </tr>
                </thead>
                <tbody>
                  {changing.map((item) => (
                    <tr key={item.row}>
                      <td>{item.row}</td>
                      <td>{item.sku}</td>
                      <td>{item.name}</td>
                      <td>{item.action === "create" ? "new product" : item.changes.join(", ")}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <div className="actions">
            <button type="button" className="primary" disabled={busy || n === 0} onClick={press(apply)}>
              {importButtonText(busy, n)}
            </button>
          </div>
        </>
      )}
      {result && (
        <div className="okmsg" role="status">
          {importedText(result.counts)}
        </div>
      )}
    </section>
  );
}
