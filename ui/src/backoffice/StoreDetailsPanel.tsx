import { useEffect, useMemo, useRef, useState } from "react";
import { Message, type PanelMessage } from "../screens/Workspace";
import { MessageSlot } from "../screens/MessageSlot";
import { useEditorMessage } from "../screens/useEditorMessage";
import type { BackOfficePort } from "./backOfficePort";
import { prepareLogo, rasterPreviewPng } from "./logo/prepareLogo";
import type { StoreProfile } from "./storeProfileTypes";
import { CHANGED_SINCE_OPENED, versionAfterWrite } from "./backOfficeTypes";
import { notSavedText } from "./backOfficeTexts";
import { useWriteGate } from "./WriteGate";
import { errorText } from "../core/errorText";
import { shownText } from "../core/config/shownText";

export const storeProfileReasonTexts: Record<string, string> = {
  store_name_length: "Store name: 2–40 characters.",
  address_too_long: "Up to 4 address lines of 48 characters.",
  tax_id_invalid: "TIN: 6–20 letters and digits.",
  email_invalid: "That e-mail address is not valid.",
  footer_too_long: "Receipt message: up to 120 characters.",
  unshown_characters: "This holds a hidden character (a control character, a line separator or a direction mark) that receipts cannot print: type it again without it.",
  logo_too_large: "The logo is too large; use a smaller image.",
  logo_invalid: "The logo could not be prepared for the printer.",
  not_allowed: "Only admins can change store details.",
  [CHANGED_SINCE_OPENED]:
    "Not saved: the store details were changed elsewhere since you opened them (on another page). Leave Store details & logo and open it again to see that change, then make your edit again.",
};

export function StoreDetailsPanel({ port }: { port: BackOfficePort }) {
  const [profile, setProfile] = useState<StoreProfile | null>(null);
  const [addressText, setAddressText] = useState("");
  const editor = useEditorMessage<NonNullable<PanelMessage>>();
  const { msg, say } = editor;
  const [preparing, setPreparing] = useState(false);
  const [failed, setFailed] = useState(false);
  const press = useWriteGate((cause) => say({ ok: false, text: notSavedText(cause) }));
  // The version the editor shows now, for a change heard after the render that listened for it.
  const shownVersion = useRef(profile?.version);
  shownVersion.current = profile?.version;

  const show = (p: StoreProfile) => {
    setProfile(p);
    setAddressText(p.addressLines.join("\n"));
  };
  useEffect(() => {
    port.storeProfile().then(
      (p) => p && show(p),
      () => setFailed(true),
    );
    // Saved on another page of the lane: the details as they now stand where nothing was typed
    // here; what was typed stays, and its save is refused.
    return port.onLaneChange(async (change) => {
      if (change !== "store") return;
      const now = await port.storeProfile().catch(() => null);
      if (!now || now.version === shownVersion.current || !editor.untouched()) return;
      editor.opened();
      show(now);
    });
  }, [port]);

  const printed = useMemo(() => (profile?.logo ? rasterPreviewPng(profile.logo.raster) : null), [profile?.logo]);

  if (!profile) return <p className="muted">{failed ? "The store details could not be read." : "Loading…"}</p>;

  const typed = (): StoreProfile => ({ ...profile, addressLines: addressText.split("\n") });
  const set = (fields: Partial<StoreProfile>) => {
    editor.edited();
    setProfile((p) => (p ? { ...p, ...fields } : p));
  };
  const typeAddress = (text: string) => {
    editor.edited();
    setAddressText(text);
  };

  async function chooseLogo(file: File | undefined) {
    if (!file) return;
    setPreparing(true);
    say(null);
    try {
      set({ logo: await prepareLogo(file) });
      say({ ok: true, text: "Logo ready. Press Save to use it." });
    } catch (e) {
      say({ ok: false, text: errorText(e) });
    } finally {
      setPreparing(false);
    }
  }

  async function save() {
    const sent = editor.shown();
    const saving = typed();
    const result = await port.saveStoreProfile(saving);
    if (result.ok) {
      // What this page saved is what the next save replaces.
      setProfile((p) => (p && saving.version !== undefined ? { ...p, version: versionAfterWrite(saving.version) } : p));
      if (sent.stored()) say({ ok: true, text: "Saved. New receipts and documents use these details." });
    } else {
      say({ ok: false, text: storeProfileReasonTexts[result.reason] ?? result.reason });
    }
  }

  return (
    <div className="ws-split">
      <div className="ws-list">
        <h3>Store details</h3>
        <p className="muted">Printed at the top of every receipt and on A4 / PDF documents (invoices, refund receipts, X and Z reports).</p>
        <div className="form2">
          <label className="full">
            Store name
            <input value={profile.name} maxLength={40} onChange={(e) => set({ name: e.target.value })} />
          </label>
          <label className="full">
            Address (one line each, up to 4)
            <textarea style={{ minHeight: 90, fontFamily: "inherit", fontSize: 16 }} value={addressText} onChange={(e) => typeAddress(e.target.value)} />
          </label>
          <label>
            Phone
            <input value={profile.phone} placeholder="+233 …" onChange={(e) => set({ phone: e.target.value })} />
          </label>
          <label>
            E-mail (documents only)
            <input value={profile.email} onChange={(e) => set({ email: e.target.value })} />
          </label>
          <label>
            GRA TIN
            <input value={profile.taxId} onChange={(e) => set({ taxId: e.target.value.toUpperCase() })} />
          </label>
          <label>
            Message at the bottom of receipts
            <input
              value={profile.footer}
              maxLength={120}
              placeholder="e.g. Goods sold cannot be exchanged after 7 days"
              onChange={(e) => set({ footer: e.target.value })}
            />
          </label>
        </div>
        <h3>Logo</h3>
        <p className="muted">PNG or JPG. A simple, high-contrast logo prints best on thermal paper.</p>
        <div className="ws-toolbar">
          <label className="file-button">
            {preparing ? "Preparing…" : profile.logo ? "Change logo" : "Upload logo"}
            <input
              type="file"
              accept="image/png,image/jpeg"
              disabled={preparing}
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = "";
                void chooseLogo(file);
              }}
            />
          </label>
          {profile.logo && (
            <button type="button" onClick={() => set({ logo: null })}>
              Remove logo
            </button>
          )}
        </div>
        <MessageSlot>{msg && <Message msg={msg} />}</MessageSlot>
        <div className="actions">
          {port.previewDocument && (
            <button type="button" onClick={() => port.previewDocument!(typed())}>
              Preview A4 document
            </button>
          )}
          <button type="button" className="primary" disabled={preparing} onClick={press(save)}>
            Save
          </button>
        </div>
      </div>
      <section className="ws-card" style={{ width: 400 }} aria-label="Receipt preview">
        <h3>Receipt preview</h3>
        <div className="receipt-strip">
          {printed && <img src={printed} alt="Logo as printed" />}
          <div className="store-name">{shownText(profile.name) || "Store name"}</div>
          {addressText
            .split("\n")
            .filter((l) => l !== "")
            .map((l, i) => (
              <div key={i}>{shownText(l)}</div>
            ))}
          {profile.phone && <div>{shownText(profile.phone)}</div>}
          {profile.taxId && <div>{`TIN ${shownText(profile.taxId)}`}</div>}
          <div className="sample">{"Jasmine Rice 5kg\u00a0\u00a0\u00a0GH₵95.00"}</div>
          {profile.footer && <div className="footer">{shownText(profile.footer)}</div>}
        </div>
        {profile.logo && (
          <>
            <h3>Documents</h3>
            <img className="doc-logo" src={profile.logo.png} alt="Logo on documents" />
          </>
        )}
      </section>
    </div>
  );
}
