import { useCallback, useEffect, useState } from "react";
import type { PendingPort } from "./pendingPort";
import type { PendingView } from "../core/pending/pendingRows";
import type { CartSnapshot } from "../core/sale/cartTypes";
import { formatStoreTime } from "../core/time/storeTime";
import { tenderLabel, tenderShort } from "../core/sale/tenderWords";

export const PENDING_STATUS_LABELS: Record<string, { label: string; tone: string }> = {
  pending: { label: "Checking", tone: "plain" },
  attention: { label: "Supervisor needed", tone: "warn" },
  failed: { label: "Not paid", tone: "bad" },
  confirmed: { label: "Paid", tone: "ok" },
  cancelled: { label: "Closed", tone: "plain" },
};

export const PENDING_ERROR_TEXTS: Record<string, string> = {
  supervisor_required: "That person cannot resolve payments.",
  reference_required: "Type the provider reference (at least 4 characters).",
  not_pending: "This sale is no longer pending.",
  bad_credentials: "Supervisor code:PIN or badge not recognised.",
};

const hhmm = (ms: number) => formatStoreTime(ms, "time");
/** The sale is paid either way; the receipt's fate is told as it is. */
const paidText = (receiptNo: string, printError: string | undefined) =>
  printError === undefined ? `Paid. Receipt ${receiptNo} printed.` : `Paid. Receipt ${receiptNo} not printed: ${printError}.`;
const method = (r: PendingView) => (r.wallet ? `${tenderShort(r.tender)} ${r.wallet}` : tenderShort(r.tender));

export interface PendingPaymentsProps {
  port: PendingPort;
  fmt(minor: number): string;
  onClose(): void;
  canTakeBack: boolean;
  onTakeBack(cart: CartSnapshot): void;
}

/** Sales parked while their payment is unconfirmed: check, confirm, cancel, close or take back. */
export function PendingPaymentsScreen({ port, fmt, onClose, canTakeBack, onTakeBack }: PendingPaymentsProps) {
  const [rows, setRows] = useState<PendingView[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [reference, setReference] = useState("");
  const [credential, setCredential] = useState("");
  const [reason, setReason] = useState("");
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(() => void port.list().then(setRows), [port]);
  useEffect(() => {
    reload();
    const off = port.onChange(setRows);
    const timer = setInterval(reload, 5000);
    return () => {
      off();
      clearInterval(timer);
    };
  }, [port, reload]);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
      reload();
    }
  };
  const select = (id: string) => {
    setSelected(id);
    setMessage(null);
    setReference("");
    setCredential("");
    setReason("");
  };

  const row = rows.find((r) => r.saleId === selected);
  return (
    <div className="workspace" role="region" aria-label="Pending payments">
      <header className="workspace-head">
        <h2>Pending payments</h2>
        <span className="muted">Sales are recorded only when the payment is confirmed.</span>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </header>
      <div className="workspace-body">
        <div className="pending-list">
          {rows.length === 0 ? (
            <p className="muted">No parked sales. When a MoMo or card payment can't be confirmed, park the sale from the payment screen and it appears here.</p>
          ) : (
            <table>
              <thead>
                <tr>
                  <th>Parked</th>
                  <th>Method</th>
                  <th className="num">Amount</th>
                  <th>Items</th>
                  <th>Status</th>
                  <th>Checks</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr
                    key={r.saleId}
                    className={r.saleId === selected ? "selected" : undefined}
                    tabIndex={0}
                    onClick={() => select(r.saleId)}
                    onKeyDown={(e) => {
                      if (e.key !== "Enter" && e.key !== " ") return;
                      e.preventDefault();
                      select(r.saleId);
                    }}
                  >
                    <td>{hhmm(r.createdAt)}</td>
                    <td>{method(r)}</td>
                    <td className="num">{fmt(r.amount)}</td>
                    <td>{r.itemCount}</td>
                    <td>
                      <span className={`pill ${PENDING_STATUS_LABELS[r.status]?.tone ?? "plain"}`}>{PENDING_STATUS_LABELS[r.status]?.label ?? r.status}</span>
                    </td>
                    <td>{r.attempts}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <div className="pending-card">
          {!row ? (
            <p className="muted">Select a parked sale.</p>
          ) : (
            <>
              <h3>
                {fmt(row.amount)} · {tenderLabel(row.tender)}
              </h3>
              <dl>
                <dt>Parked</dt>
                <dd>
                  {hhmm(row.createdAt)} by {row.createdBy}
                </dd>
                {row.wallet && (
                  <>
                    <dt>Wallet</dt>
                    <dd>{row.wallet}</dd>
                  </>
                )}
                <dt>Status</dt>
                <dd>{PENDING_STATUS_LABELS[row.status]?.label ?? row.status}</dd>
                {row.status === "pending" && (
                  <>
                    <dt>Next check</dt>
                    <dd>
                      {hhmm(row.nextCheckAt)} · supervisor after {hhmm(row.expiresAt)}
                    </dd>
                  </>
                )}
                {row.detail && (
                  <>
                    <dt>Detail</dt>
                    <dd>{row.detail}</dd>
                  </>
                )}
                {row.receiptNo && (
                  <>
                    <dt>Receipt</dt>
                    <dd>{row.receiptNo}</dd>
                  </>
                )}
              </dl>
              {(row.status === "pending" || row.status === "attention") && (
                <>
                  <button type="button" disabled={busy} onClick={() => void run(() => port.checkNow(row.saleId))}>
                    Check now<small>ask the provider again</small>
                  </button>
                  <h4>Supervisor</h4>
                  <label>
                    Provider reference (from the statement / merchant app)
                    <input autoComplete="off" value={reference} onChange={(e) => setReference(e.target.value.toUpperCase())} />
                  </label>
                  <div className="row">
                    <label>
                      Supervisor code:PIN or badge
                      <input type="password" autoComplete="off" value={credential} onChange={(e) => setCredential(e.target.value)} />
                    </label>
                    <label>
                      Reason (for cancel)
                      <input value={reason} onChange={(e) => setReason(e.target.value)} />
                    </label>
                  </div>
                  <div className="row">
                    <button
                      type="button"
                      className="danger"
                      disabled={busy || !credential}
                      onClick={() =>
                        void run(async () => {
                          const r = await port.cancel(row.saleId, credential, reason);
                          setMessage(r.ok ? { ok: true, text: "Marked as not paid." } : { ok: false, text: PENDING_ERROR_TEXTS[r.reason] ?? "Not allowed." });
                        })
                      }
                    >
                      Customer did NOT pay
                    </button>
                    <button
                      type="button"
                      className="go"
                      disabled={busy || !credential || reference.length < 4}
                      onClick={() =>
                        void run(async () => {
                          const r = await port.confirm(row.saleId, reference, credential);
                          setMessage(r.ok ? { ok: true, text: paidText(r.receiptNo ?? "", r.printError) } : { ok: false, text: PENDING_ERROR_TEXTS[r.reason] ?? r.reason });
                        })
                      }
                    >
                      Money received<small>record sale with this reference</small>
                    </button>
                  </div>
                </>
              )}
              {row.status === "failed" && (
                <div className="row">
                  <button type="button" disabled={busy} onClick={() => void run(async () => void (await port.dismiss(row.saleId)))}>
                    Close<small>customer left</small>
                  </button>
                  <button
                    type="button"
                    className="go"
                    disabled={busy || !canTakeBack}
                    onClick={() =>
                      void run(async () => {
                        const cart = await port.takeBack(row.saleId);
                        if (cart) {
                          onTakeBack(cart);
                          onClose();
                        }
                      })
                    }
                  >
                    Take cart back<small>{canTakeBack ? "customer pays another way" : "finish the current sale first"}</small>
                  </button>
                </div>
              )}
              {message &&
                (message.ok ? (
                  <div className="success" role="status">
                    {message.text}
                  </div>
                ) : (
                  <div className="alert" role="alert">
                    {message.text}
                  </div>
                ))}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
