import type { CfdLine, CfdState } from "./cfdState";

const shownLines = 9;
/** A total longer than this no longer fits the panel at full size. */
const longTotal = 9;

export function SaleScreen({ state }: { state: CfdState }) {
  const tender = state.mode === "tender";
  const amount = tender ? state.dueText || state.totalText : state.totalText;
  return (
    <div className="cfd-sale">
      <ol className="cfd-lines" aria-live="polite" aria-label="Your items">
        {state.lines.slice(-shownLines).map((line) => (
          <SaleLine key={line.id} line={line} latest={line.id === state.lastAddedId} />
        ))}
      </ol>
      <aside className="cfd-summary" aria-label="Summary">
        <div className="cfd-summary-row">
          <span>Items</span>
          <span className="cfd-summary-value">{state.itemCount}</span>
        </div>
        {state.savingsText !== undefined && (
          <div className="cfd-summary-row">
            <span>You save</span>
            <span className="cfd-summary-saving">{state.savingsText}</span>
          </div>
        )}
        <div className="cfd-total">
          <span className="cfd-total-caption">{tender ? "To pay" : "Total"}</span>
          <span className={amount.length > longTotal ? "cfd-total-amount cfd-total-long" : "cfd-total-amount"}>{amount}</span>
        </div>
      </aside>
    </div>
  );
}

function SaleLine({ line, latest }: { line: CfdLine; latest: boolean }) {
  return (
    <li className={latest ? "cfd-line cfd-line-latest" : "cfd-line"}>
      <span className="cfd-line-name">{line.description}</span>
      <span className="cfd-line-amount">{line.amountText}</span>
      <span className="cfd-line-qty">{line.qtyText}</span>
      {line.savingsText && <span className="cfd-line-saving">Saving {line.savingsText.replaceAll("−", "")}</span>}
    </li>
  );
}
