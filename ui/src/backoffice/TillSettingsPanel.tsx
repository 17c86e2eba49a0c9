import { useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { LaneFeatures } from "../core/config/laneConfig";
import { ConfirmDialog } from "../screens/ConfirmDialog";
import { FixedFoot } from "../screens/FixedFoot";
import { useOverflows } from "../screens/useOverflows";
import { Message, type PanelMessage } from "../screens/Workspace";
import type { BackOfficePort } from "./backOfficePort";
import { notSavedText } from "./backOfficeTexts";
import { useWriteGate } from "./WriteGate";

type FeatureKey = "evat" | "card" | "momo";

export const integrationOptions: Array<{ key: FeatureKey; title: string; on: string; off: string }> = [
  {
    key: "evat",
    title: "GRA E-VAT",
    on: "Every receipt is stamped by GRA (VSDC) with a QR code; credit notes for refunds.",
    off: "Receipts are printed without a GRA stamp.",
  },
  {
    key: "card",
    title: "Card terminal (connected)",
    on: "The Card button sends the amount to the connected terminal.",
    off: 'No Card button. Card payments on a standalone terminal are still recorded with "Card terminal" and the slip reference.',
  },
  {
    key: "momo",
    title: "Mobile Money prompts",
    on: "The till sends a MoMo prompt to the customer’s phone (MTN, Telecel, AT).",
    off: 'No Mobile Money button. MoMo sent to the store’s merchant number is still recorded with "MoMo merchant" and the transaction ID.',
  },
];

export const tillModeOptions = [
  { key: "demo", title: "Demo", text: "Sample products, simulated devices, receipts marked DEMO." },
  { key: "training", title: "Training", text: "Practise with your own products. Receipts marked TRAINING and kept out of the Z report." },
  { key: "live", title: "Live", text: "Real trading: real receipts, demo tools hidden." },
];

/** The lane's integrations and mode; a save restarts the page with them. */
export function TillSettingsPanel({ t }: { t: BackOfficePort["tillSettings"] }) {
  const current = t.current();
  const [mode, setMode] = useState(current.mode);
  const [features, setFeatures] = useState<LaneFeatures>(current.features);
  const [msg, setMsg] = useState<PanelMessage>(null);
  const [saving, setSaving] = useState(false);
  // The question covers the whole back office, its header too: it is drawn in the workspace itself,
  // as the panel's area lays out and paints what it holds within its own bounds.
  const [askingLiveOver, setAskingLiveOver] = useState<Element | null>(null);
  const options = useRef<HTMLDivElement>(null);
  const overflows = useOverflows(options);
  const press = useWriteGate((cause) => {
    setSaving(false);
    setMsg({ ok: false, text: notSavedText(cause) });
  });

  const blocker = t.liveBlockedBy(features);
  const changed = mode !== current.mode || (Object.keys(features) as FeatureKey[]).some((k) => features[k] !== current.features[k]);

  function flip(key: FeatureKey) {
    const next = { ...features, [key]: !features[key] };
    setFeatures(next);
    if (mode === "live" && t.liveBlockedBy(next) !== null) setMode("training");
  }

  async function save() {
    setAskingLiveOver(null);
    setSaving(true);
    setMsg({ ok: true, text: "Saving and restarting the till…" });
    const answer = await t.save({ mode, features });
    if (!answer.ok) {
      setSaving(false);
      setMsg({ ok: false, text: answer.reason });
    }
  }

  return (
    <div className="till-settings">
      <div ref={options} className={overflows ? "till-settings-options overflows" : "till-settings-options"}>
        <h3>Integrations</h3>
        <p className="muted">Switch off what this store does not use. Cash and manual “paid outside the till” payments always work.</p>
        {integrationOptions.map((o) => (
          <label key={o.key} className="ws-card option-card">
            <input type="checkbox" checked={features[o.key]} onChange={() => flip(o.key)} />
            <span className="title">{o.title}</span>
            <span className={features[o.key] ? "pill ok" : "pill"}>{features[o.key] ? "On" : "Off"}</span>
            <span className="muted">{features[o.key] ? o.on : o.off}</span>
          </label>
        ))}
        <h3>Till mode</h3>
        <div role="radiogroup" aria-label="Till mode" className="till-modes">
          {tillModeOptions.map((o) => {
            const disabled = o.key === "live" && blocker !== null;
            return (
              <label key={o.key} className={["ws-card option-card", mode === o.key ? "chosen" : "", disabled ? "disabled" : ""].join(" ")}>
                <input type="radio" name="till-mode" checked={mode === o.key} disabled={disabled} onChange={() => setMode(o.key)} />
                <span className="title">{o.title}</span>
                <span />
                <span className="muted">{o.text}</span>
                {disabled && <span className="blocker">{blocker}</span>}
              </label>
            );
          })}
        </div>
      </div>
      {/* Held at the panel's foot, in view however the options wrap. */}
      <FixedFoot cue={overflows ? "Scroll the settings to see all of them" : undefined}>
        <Message msg={msg} />
        <div className="actions">
          <button
            type="button"
            className="primary"
            disabled={!changed || saving}
            onClick={(e) => (mode === "live" && current.mode !== "live" ? setAskingLiveOver(e.currentTarget.closest(".workspace")) : press(save)(e))}
          >
            Save and restart till
            <small>{saving ? "restarting the till" : changed ? "the till restarts with these settings" : "change a setting first"}</small>
          </button>
        </div>
      </FixedFoot>
      {askingLiveOver &&
        createPortal(
          <ConfirmDialog
            whole
            label="Live mode"
            question="Switch this till to LIVE? Receipts will be real sales."
            confirm="Switch to LIVE"
            onConfirm={press(save)}
            onCancel={() => setAskingLiveOver(null)}
          />,
          askingLiveOver,
        )}
    </div>
  );
}
