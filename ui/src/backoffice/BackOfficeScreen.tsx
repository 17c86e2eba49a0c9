import { useEffect, useRef, useState, type ReactNode } from "react";
import { HelpFeedbackPanel } from "../support/HelpFeedbackPanel";
import { Workspace } from "../screens/Workspace";
import { codeFieldInFocus, enterRead } from "../lane/wedgeDetector";
import { readText } from "../core/staff/readTexts";
import { ReaderNotice } from "../screens/ReaderNotice";
import { useReader } from "../screens/readerHub";
import type { BackOfficePort, BackOfficeSignIn } from "./backOfficePort";
import { backOfficeReasonTexts, badgeSignInRefusedText, readInBackOffice } from "./backOfficeTexts";
import { CategoriesPanel } from "./CategoriesPanel";
import { ProductsPanel } from "./ProductsPanel";
import { StaffPanel } from "./StaffPanel";
import { StoreDetailsPanel } from "./StoreDetailsPanel";
import { TillSettingsPanel } from "./TillSettingsPanel";
import { WriteGate, WriteGateProvider } from "./WriteGate";

export interface BackOfficeScreenProps {
  port: BackOfficePort;
  fmt(minor: number): string;
  onClose(): void;
}

type SignedIn = Extract<BackOfficeSignIn, { ok: true }>;
type SectionKey = "products" | "categories" | "staff" | "store" | "till" | "help";

interface Section {
  key: SectionKey;
  label: string;
  panel(): ReactNode;
}

/** The back office over the whole lane, behind its own manager sign-in. */
export function BackOfficeScreen({ port, fmt, onClose }: BackOfficeScreenProps) {
  const [user, setUser] = useState<SignedIn | null>(null);
  const [credential, setCredential] = useState("");
  const [error, setError] = useState("");
  const [section, setSection] = useState<SectionKey>("products");
  const [unread, setUnread] = useState(() => port.help().port.state.unread);
  const [storeName, setStoreName] = useState("");
  // What the last reader's burst was, where it entered nothing.
  const [read, setRead] = useState("");
  // Every write of the dialog, its sign-in included, passes the one gate.
  const [gate] = useState(() => new WriteGate());
  useEffect(() => gate.watch(document), [gate]);

  useEffect(() => port.help().port.onChange((s) => setUnread(s.unread)), [port]);
  // The user renamed in Staff, here or on another page: the header says who they are now.
  useEffect(() => port.onRenamed((name) => setUser((u) => u && { ...u, name })), [port]);
  useEffect(() => {
    port.storeProfile().then(
      (p) => setStoreName(p?.name ?? ""),
      () => undefined,
    );
  }, [port, section]);

  const close = () => {
    port.signOut();
    onClose();
  };

  /** A badge read signs in by itself: what was typed in the field is the person's, and stays. */
  async function signIn(text: string, byBadge = false) {
    const answer = await port.signIn(text);
    if (!byBadge) setCredential("");
    if (answer.ok) {
      setUser(answer);
      setSection(answer.canProducts ? "products" : "staff");
      setRead("");
    } else {
      // A demo badge is said as a badge however its number came: read whole, or typed into the field
      // as a person's keys when a loaded machine stamped the reader's keys apart.
      const asBadge = byBadge || answer.reason === "demo_badge";
      setError(asBadge ? badgeSignInRefusedText(answer.reason) : (backOfficeReasonTexts[answer.reason] ?? answer.reason));
    }
  }

  // The reader's detector watches the keys of every field of the dialog (data-scan-capture): what
  // a burst typed into a price, a count, a name or a PIN is taken back out at its Enter, which
  // presses nothing. Before sign-in a burst is a badge tapped to sign in, wherever the focus is;
  // after, a field made for codes (a product's barcodes, an employee's badge, the search) takes it
  // whole, and anywhere else the field keeps what it held and the notice says what was read.
  const shownFor = useRef(user);
  shownFor.current = user;
  async function onRead(data: string) {
    if (!user) return gate.press(() => signIn(data, true), undefined, setError);
    const field = codeFieldInFocus(document);
    if (field) return enterRead(field, data);
    const at = user;
    const said = await readText(readInBackOffice(data), (uid) => port.badgeHolder(uid), data);
    if (shownFor.current === at) setRead(said);
  }
  useReader({ scan: (data) => void onRead(data) });

  if (!user) {
    return (
      <Workspace dialog label="Back office sign-in" title="Back office" actions={<button type="button" onClick={close}>Close</button>}>
        <div className="ws-center" data-scan-capture>
          <div className="ws-card bo-signin">
            <h3>Manager sign-in</h3>
            <p className="muted">Supervisors manage products and prices. Admins also manage staff.</p>
            <label>
              Employee code:PIN, or tap badge
              <input
                type="password"
                autoComplete="off"
                autoFocus
                value={credential}
                onChange={(e) => setCredential(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") gate.press(() => signIn(credential), e, setError);
                }}
              />
            </label>
            {error && (
              <div className="err" role="alert">
                {error}
              </div>
            )}
            <button type="button" className="primary" disabled={credential === ""} onClick={(e) => gate.press(() => signIn(credential), e, setError)}>
              Sign in
            </button>
          </div>
        </div>
      </Workspace>
    );
  }

  const { tillSettings } = port;
  const help = port.help();
  const sections: Section[] = [];
  if (user.canProducts) {
    sections.push({ key: "products", label: "Products & prices", panel: () => <ProductsPanel port={port} fmt={fmt} /> });
    sections.push({ key: "categories", label: "Categories", panel: () => <CategoriesPanel port={port} /> });
  }
  if (user.canStaff) {
    sections.push({ key: "staff", label: "Staff", panel: () => <StaffPanel port={port} /> });
    sections.push({ key: "store", label: "Store details & logo", panel: () => <StoreDetailsPanel port={port} /> });
    sections.push({ key: "till", label: "Till settings", panel: () => <TillSettingsPanel t={tillSettings} /> });
  }
  sections.push({
    key: "help",
    label: "Help & feedback",
    panel: () => <HelpFeedbackPanel port={help.port} storeName={storeName} appVersion={help.appVersion} />,
  });
  const current = sections.find((s) => s.key === section) ?? sections[0]!;

  return (
    <Workspace
      dialog
      label="Back office"
      title="Back office"
      note={
        <>
          <span className="muted">{`Signed in: ${user.name} · every change is audited`}</span>
          <ReaderNotice text={read} />
        </>
      }
      actions={<button type="button" onClick={close}>Sign out &amp; close</button>}
    >
      {/* A person typing again, or another section, leaves the last burst's notice behind. */}
      <div className="bo-body" data-scan-capture onInput={() => setRead("")}>
        <nav className="ws-nav" aria-label="Back office sections">
          {sections.map((s) => (
            <button
              type="button"
              key={s.key}
              aria-current={s.key === current.key ? "page" : undefined}
              onClick={() => {
                setSection(s.key);
                setRead("");
              }}
            >
              {s.label}
              {s.key === "help" && unread > 0 && <span className="pill ok">{unread}</span>}
            </button>
          ))}
        </nav>
        <main className="bo-main" key={current.key}>
          <WriteGateProvider value={gate}>{current.panel()}</WriteGateProvider>
        </main>
      </div>
    </Workspace>
  );
}
