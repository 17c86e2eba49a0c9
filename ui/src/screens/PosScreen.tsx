import { useEffect, useState, type ReactNode } from "react";
import { formatStoreTime } from "../core/time/storeTime";
import type { LaneController } from "../lane/laneController";
import type { ChipState, LaneLineView, LaneScreenState } from "../lane/laneTypes";
import { NumberPad } from "./NumberPad";
import { StepDialog } from "./StepDialog";
import { usePress } from "./usePress";
import { useLaneKeys } from "./useLaneKeys";
import { useStore } from "./useStore";
import { UnderLock } from "./UnderLock";

const CHIP_TEXT: Record<ChipState, string> = { ok: "OK", warn: "Check", down: "Down", off: "Off" };
/** "L01" is lane 1, "L12" lane 12. */
export const laneNumberOf = (code: string) => code.replace(/^L0?/, "");

function DeviceChip({ label, state }: { label: string; state: ChipState }) {
  return (
    <span className={`chip chip-${state}`} aria-label={`${label}: ${CHIP_TEXT[state]}`}>
      <i className="dot" />
      {label}
      {state !== "ok" && ` · ${CHIP_TEXT[state]}`}
    </span>
  );
}

function HeaderBar({ s, now, onMenu }: { s: LaneScreenState; now(): number; onMenu?: () => void }) {
  const clockText = () => formatStoreTime(now(), "time");
  const [time, setTime] = useState(clockText);
  useEffect(() => {
    const timer = setInterval(() => setTime(clockText()), 15_000);
    return () => clearInterval(timer);
  }, []);
  const d = s.devices;
  return (
    <header className="lane-header">
      <img src="icon.png" width={32} height={32} alt="Varnetica POS" />
      <div className="lane-id">
        <span className="lane-store">{s.storeName}</span>
        <span className="lane-of">{` · Lane ${laneNumberOf(s.laneCode)}`}</span> <small>Cashier {s.cashierName}</small>
      </div>
      {s.training && <span className="tag-training">TRAINING</span>}
      <div className="chips">
        <DeviceChip label="Scanner" state={d.scanner} />
        <DeviceChip label="Scale" state={d.scale} />
        <DeviceChip label="Printer" state={d.printer} />
        <DeviceChip label="Payments" state={d.payment} />
        <DeviceChip label={d.evatPending > 0 ? `E-VAT (${d.evatPending} queued)` : "E-VAT"} state={d.evat} />
      </div>
      {onMenu && (
        <button type="button" className="shift-button" onClick={onMenu}>
          Shift · F10
        </button>
      )}
      <time>{time}</time>
    </header>
  );
}

function LedgerRow({ l, c, selected, fresh }: { l: LaneLineView; c: LaneController; selected: boolean; fresh: boolean }) {
  const cls = ["ledger-row", l.voided && "voided", l.child && "child", selected && "selected", fresh && "fresh"].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      tabIndex={-1}
      className={cls}
      id={`line-${l.id}`}
      aria-pressed={selected}
      aria-label={`${l.name}, ${l.qtyText}, ${l.amountText}${l.voided ? ", voided" : ""}`}
      onClick={() => {
        if (!l.voided) c.selectLine(l.id);
      }}
    >
      <span>{l.lineNo}</span>
      <span className="item-name">
        <span className="name">{l.name}</span>
        {l.voided && <em className="tag void">VOID</em>}
        {!l.voided && l.ageRestricted && <em className={l.ageVerified ? "tag good" : "tag warn"}>{l.ageVerified ? "18+ checked" : "18+"}</em>}
        {l.overridden && <em className="tag">Price changed</em>}
        {!l.voided &&
          l.discounts.map((dc) => (
            <span className="saving" key={dc.label}>
              {dc.label} {dc.amountText}
            </span>
          ))}
      </span>
      <span>{l.qtyText}</span>
      <span className="num">{l.amountText}</span>
    </button>
  );
}

function Ledger({ c }: { c: LaneController }) {
  const s = useStore(c.store, (x) => x);
  useEffect(() => {
    if (!s.lastAddedId) return;
    document.getElementById(`line-${s.lastAddedId}`)?.scrollIntoView({ block: "nearest" });
  }, [s.lastAddedId, s.lines.length]);
  const added = s.lines.find((l) => l.id === s.lastAddedId);
  return (
    <section className="ledger" aria-label="Items in this sale">
      <div className="ledger-head" aria-hidden="true">
        <span>#</span>
        <span>Item</span>
        <span>Qty × price</span>
        <span className="num">Amount</span>
      </div>
      <div className="ledger-rows">
        {s.lines.length === 0 ? (
          <div className="ready">
            <div className="ready-big">Ready for the next customer</div>
            <div>Scan an item, or type a code and press Enter</div>
          </div>
        ) : (
          s.lines.map((l) => <LedgerRow key={l.id} l={l} c={c} selected={l.id === s.selectedLineId} fresh={l.id === s.lastAddedId} />)
        )}
      </div>
      <div className="visually-hidden" aria-live="polite">
        {added ? `Added ${added.name}, ${added.amountText}` : ""}
      </div>
      <div className="totals">
        <div className="figures">
          <span>
            Items <b>{s.itemCount}</b>
          </span>
          <span>
            Subtotal <b>{s.subtotalText}</b>
          </span>
          {s.discountText && (
            <span className="saving">
              Savings <b>{s.discountText}</b>
            </span>
          )}
          <span>
            Tax incl. <b>{s.taxText}</b>
          </span>
          {s.memberText && <span>{s.memberText}</span>}
        </div>
        {s.tenders.length > 0 && (
          <div className="tender-chips" role="group" aria-label="Payments taken">
            {s.tenders.map((t) => (
              <span className="tender-chip" key={t.id}>
                {t.label} {t.amountText}
                {t.status !== "captured" && ` · ${t.status}`}
              </span>
            ))}
          </div>
        )}
        <div className="big-figure" aria-live="polite">
          <small>{s.tenders.length > 0 ? "Balance due" : "Total"}</small>
          <b>{s.tenders.length > 0 ? s.dueText : s.totalText}</b>
        </div>
      </div>
    </section>
  );
}

/** A function key; like a step's button, it acts once per press until the lane has answered it. */
function FnKey({ name, keyText, onClick, disabled, danger }: { name: string; keyText: string; onClick(): unknown; disabled: boolean; danger?: boolean }) {
  const press = usePress(onClick);
  return (
    <button type="button" tabIndex={-1} className={danger ? "fn danger" : "fn"} disabled={disabled} onClick={() => press()}>
      {name}
      <small>{keyText}</small>
    </button>
  );
}

function FunctionSlab({ c }: { c: LaneController }) {
  const s = useStore(c.store, (x) => x);
  const noSale = !s.saleActive || s.locked;
  return (
    <section className="slab" aria-label="Entry and functions">
      <div className="entry" aria-live="polite">
        {s.multiplier !== null && <span className="multiplier" aria-label={`Quantity ${s.multiplier}`}>{s.multiplier} ×</span>}
        {s.entry ? <span className="entry-text">{s.entry}</span> : <span className="hint">{s.multiplier !== null ? "Now scan or type the item" : "Scan, or type a code"}</span>}
      </div>
      <div className="fn-keys">
        <FnKey name="Lookup" keyText="F1" disabled={s.locked} onClick={() => c.openLookup()} />
        <FnKey name="Qty" keyText="F2" disabled={noSale} onClick={() => c.setQuantity()} />
        <FnKey name="Void item" keyText="F3" danger disabled={noSale} onClick={() => c.voidSelected()} />
        <FnKey name="Price" keyText="F4" disabled={noSale} onClick={() => c.overridePrice()} />
        <FnKey name="Disc %" keyText="F5" disabled={noSale} onClick={() => c.discountSelected()} />
        <FnKey name="Suspend" keyText="F6" disabled={noSale} onClick={() => c.suspend()} />
        <FnKey name="Recall" keyText={s.suspendedCount > 0 ? `F7 · ${s.suspendedCount}` : "F7"} disabled={s.saleActive} onClick={() => c.openRecall()} />
        <FnKey name="Void pay" keyText="F8" danger disabled={!s.locked || s.overlay.kind === "done"} onClick={() => c.voidPayments()} />
      </div>
      <NumberPad onKey={(k) => c.key(k)} onEnter={() => void c.enter()} onMultiply={() => c.multiply()} />
      <button type="button" tabIndex={-1} className="pay primary" disabled={!s.saleActive} onClick={() => void c.openTender()}>
        Pay {s.saleActive ? (s.tenders.length > 0 ? s.dueText : s.totalText) : ""}
        <small>F9</small>
      </button>
    </section>
  );
}

/** The cashier's selling screen. */
export function PosScreen(props: {
  c: LaneController;
  locked?: boolean;
  /** The lock screen covers the lane: none of its controls takes a key, the pointer or the focus. */
  underLock?: boolean;
  onMenu?: () => void;
  onAction?: (name: string) => void;
  children?: ReactNode;
}) {
  const { c } = props;
  const s = useStore(c.store, (x) => x);
  useLaneKeys(c, props.onMenu, props.locked ?? false);
  return (
    <div className="pos">
      <UnderLock locked={props.underLock ?? false}>
        <HeaderBar s={s} now={() => c.now()} onMenu={props.onMenu} />
        {/* The banner takes its own strip: the entry display and the sale's first line stay in view below it. */}
        {s.banner && (
          <div className="banner" role="status">
            {s.banner.text}
            {props.onAction && (
              <button type="button" onClick={() => props.onAction?.(s.banner!.action)}>
                Open
              </button>
            )}
          </div>
        )}
        <main className="pos-body">
          <Ledger c={c} />
          <FunctionSlab c={c} />
        </main>
        {s.overlay.kind !== "none" && <StepDialog c={c} s={s} onAction={props.onAction} />}
      </UnderLock>
      {props.children}
      {s.toast && (
        <div key={s.toast.id} className={`toast toast-${s.toast.tone}`} role={s.toast.tone === "error" ? "alert" : "status"}>
          {s.toast.text}
        </div>
      )}
    </div>
  );
}
