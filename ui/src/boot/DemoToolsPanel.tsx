import { useEffect, useState } from "react";
import type { DemoCardMode } from "../devices/demoCardTerminal";
import type { DemoMomoMode } from "../devices/demoMobileMoneyGateway";
import type { LaneServices } from "./laneServices";

function Seg<T>({ value, options, onPick }: { value: T; options: Array<[T, string]>; onPick(v: T): void }) {
  return (
    <div className="seg">
      {options.map(([v, label]) => (
        <button key={label} type="button" className={v === value ? "on" : undefined} onClick={() => onPick(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}

/** Lets a trainer or tester drive the lane's simulators; never shown in live mode. */
export function DemoToolsPanel({ services }: { services: LaneServices }) {
  const { sims, cfg } = services;
  const [open, setOpen] = useState(false);
  const [grams, setGrams] = useState(0);
  const [card, setCard] = useState<DemoCardMode>("approve");
  const [momo, setMomo] = useState<DemoMomoMode>("approve");
  const [online, setOnline] = useState(true);
  const [receipt, setReceipt] = useState("");
  useEffect(() => sims.scale?.set(grams, false), [sims, grams]);
  useEffect(() => void (sims.card.mode = card), [sims, card]);
  useEffect(() => void (sims.momo.mode = momo), [sims, momo]);
  useEffect(() => {
    if (sims.authority) sims.authority.online = online;
  }, [sims, online]);

  const title = `${cfg.mode === "demo" ? "Demo" : "Training"} tools`;
  if (!open)
    return (
      <button type="button" className="tools-toggle" onClick={() => setOpen(true)}>
        {title}
      </button>
    );
  return (
    <aside className="tools" aria-label="Demo tools">
      <header>
        <b>{title}</b>
        <button type="button" onClick={() => setOpen(false)}>
          Close
        </button>
      </header>
      <p>
        Sign in: cashier <b>101</b> / PIN <b>7639</b>. Supervisor approvals: <b>900:9175</b>. Change these PINs before real use.
      </p>
      {sims.scale && (
        <>
          <h4>Scale</h4>
          <input type="range" min={0} max={5000} step={5} value={grams} aria-label="Weight in grams" onChange={(e) => setGrams(Number(e.target.value))} />
          <div>{(grams / 1000).toFixed(3)} kg</div>
        </>
      )}
      <h4>Customer's MoMo phone</h4>
      <Seg<DemoMomoMode> value={momo} onPick={setMomo} options={[["approve", "Approves"], ["decline", "Declines"], ["silent", "No response"]]} />
      <h4>Card terminal</h4>
      <Seg<DemoCardMode> value={card} onPick={setCard} options={[["approve", "Approve"], ["partial", "Partial"], ["decline", "Decline"], ["silent", "Link lost"]]} />
      <h4>GRA E-VAT (simulated)</h4>
      <Seg value={online} onPick={setOnline} options={[[true, "Online"], [false, "Offline"]]} />
      <h4>Last receipt</h4>
      <button type="button" onClick={() => setReceipt(sims.lastReceipt())}>
        Show
      </button>
      {receipt && <pre>{receipt}</pre>}
    </aside>
  );
}
