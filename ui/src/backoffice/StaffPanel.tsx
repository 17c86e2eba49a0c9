import { useEffect, useState } from "react";
import { systemClock, type Clock } from "../devices/clock";
import { Message, type PanelMessage } from "../screens/Workspace";
import { MessageSlot } from "../screens/MessageSlot";
import { useEditorMessage } from "../screens/useEditorMessage";
import type { BackOfficePort } from "./backOfficePort";
import { backOfficeErrorText, notSavedText } from "./backOfficeTexts";
import { CHANGED_SINCE_OPENED, versionAfterWrite, type RoleRow, type StaffMember } from "./backOfficeTypes";
import { useTableEditor } from "./useTableEditor";
import { useWriteGate } from "./WriteGate";
import { takesReads } from "../lane/wedgeDetector";

/** The open form; an existing employee's with the version it was opened at. */
type Form = { id?: string; code: string; name: string; roleId: string; pin: string; pin2: string; badge: string; version?: number };

const dateText = (t: number) => new Date(t).toLocaleDateString("en-GB", { day: "2-digit", month: "2-digit", year: "numeric" });
/** A new employee is a cashier unless the store has no such role. */
const defaultRole = (roles: RoleRow[]) => roles.find((r) => r.code === "cashier")?.id ?? roles[0]?.id ?? "";
const isLocked = (m: StaffMember, now: number) => m.active && m.lockedUntil !== null && m.lockedUntil > now;
const formOf = (m: StaffMember): Form => ({ id: m.id, code: m.code, name: m.name, roleId: m.roleId, pin: "", pin2: "", badge: "", version: m.version });

export function StaffPanel({ port, now = systemClock }: { port: BackOfficePort; now?: Clock }) {
  const [roles, setRoles] = useState<RoleRow[]>([]);
  const editor = useEditorMessage<NonNullable<PanelMessage>>();
  const { msg, say } = editor;
  const press = useWriteGate((cause) => say({ ok: false, text: notSavedText(cause) }));
  const { list, readList, form, setForm, open } = useTableEditor(port, "staff", () => port.staff(), formOf, editor);
  useEffect(() => {
    void port.roles().then((read) => {
      setRoles(read);
      // A new employee opened before the roles arrived shows the first role in its list: make it
      // the one saved, as it is for one opened after.
      setForm((f) => (f && !f.id && f.roleId === "" ? { ...f, roleId: defaultRole(read) } : f));
    });
  }, [port]);

  const listed = form?.id ? list.find((m) => m.id === form.id) : undefined;
  const roleName = (m: StaffMember) => roles.find((r) => r.id === m.roleId)?.name ?? m.roleCode;

  async function save() {
    if (!form) return;
    if (form.pin !== form.pin2) {
      say({ ok: false, text: "The two PINs do not match." });
      return;
    }
    const sent = editor.shown();
    say({ ok: true, text: "Saving…" });
    const result = await port.saveStaff({
      ...(form.id ? { id: form.id, version: form.version } : {}),
      code: form.code,
      name: form.name,
      roleId: form.roleId,
      ...(form.pin !== "" ? { pin: form.pin } : {}),
      ...(form.badge !== "" ? { badge: form.badge } : {}),
    });
    if (!result.ok) {
      say({ ok: false, text: backOfficeErrorText(result) });
      // Opened again from the list, the employee shows the change that refused the save.
      if (result.reason === CHANGED_SINCE_OPENED) await readList();
      return;
    }
    // Unless another employee was opened meanwhile, the form stands on what it stored and keeps
    // what was typed since; a PIN or badge never stays on screen after a save.
    const after = { id: result.id, pin: "", pin2: "", badge: "", version: versionAfterWrite(form.version) };
    if (sent.stillOpen()) setForm((f) => (f ? { ...f, ...after } : f));
    await readList();
    if (sent.stored()) say({ ok: true, text: "Saved." });
  }

  async function toggleActive(m: StaffMember) {
    const result = await port.setStaffActive(m.id, !m.active);
    // The form holds what it now stands on, unless another employee was opened meanwhile.
    if (result.ok) setForm((f) => (f && f.id === m.id ? { ...f, version: versionAfterWrite(f.version) } : f));
    await readList();
    say(result.ok ? { ok: true, text: m.active ? "Deactivated: can no longer sign in." : "Active again." } : { ok: false, text: backOfficeErrorText(result) });
  }

  async function unlock(m: StaffMember) {
    await port.unlockStaff(m.id);
    await readList();
    say({ ok: true, text: "Unlocked." });
  }

  const set = (fields: Partial<Form>) => {
    editor.edited();
    setForm((f) => (f ? { ...f, ...fields } : f));
  };
  const t = now();

  return (
    <div className="ws-split">
      <div className="ws-list">
        <button
          type="button"
          style={{ maxWidth: 220 }}
          onClick={() => open({ code: "", name: "", roleId: defaultRole(roles), pin: "", pin2: "", badge: "" })}
        >
          New employee
        </button>
        <table className="tbl" aria-label="Staff">
          <thead>
            <tr>
              <th>No.</th>
              <th>Name</th>
              <th>Role</th>
              <th>Status</th>
              <th>Badge</th>
              <th>PIN set</th>
            </tr>
          </thead>
          <tbody>
            {list.map((m) => (
              <tr
                key={m.id}
                className={m.id === form?.id ? "clickable selected" : "clickable"}
                onClick={() => open(formOf(m))}
              >
                <td>{m.code}</td>
                <td>{m.name}</td>
                <td>{roleName(m)}</td>
                <td>
                  {!m.active ? <span className="pill">inactive</span> : isLocked(m, t) ? <span className="pill bad">locked</span> : <span className="pill ok">active</span>}
                </td>
                <td className="muted">{m.hasBadge ? "yes" : "—"}</td>
                <td className="muted">{m.pinChangedAt === null ? "—" : dateText(m.pinChangedAt)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <section className="ws-card" style={{ width: 420 }} aria-label="Employee editor">
        {!form ? (
          <p className="muted">
            PINs are stored only as salted PBKDF2 hashes (600 000 rounds). Nobody, including admins, can read a PIN — only set a new one.
          </p>
        ) : (
          <>
            <h3>{form.id ? form.name : "New employee"}</h3>
            <div className="form2">
              <label>
                Employee number
                <input inputMode="numeric" value={form.code} onChange={(e) => set({ code: e.target.value.replace(/\D/g, "").slice(0, 6) })} />
              </label>
              <label>
                First name
                <input value={form.name} onChange={(e) => set({ name: e.target.value })} />
              </label>
              <label className="full">
                Role
                <select value={form.roleId} onChange={(e) => set({ roleId: e.target.value })}>
                  {roles.map((r) => (
                    <option key={r.id} value={r.id}>
                      {r.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                {form.id ? "New PIN (blank = keep)" : "PIN"}
                <input
                  type="password"
                  inputMode="numeric"
                  autoComplete="new-password"
                  value={form.pin}
                  onChange={(e) => set({ pin: e.target.value.replace(/\D/g, "").slice(0, 8) })}
                />
              </label>
              <label>
                Repeat PIN
                <input
                  type="password"
                  inputMode="numeric"
                  autoComplete="new-password"
                  value={form.pin2}
                  onChange={(e) => set({ pin2: e.target.value.replace(/\D/g, "").slice(0, 8) })}
                />
              </label>
              <label className="full">
                {`Badge (tap on reader to ${listed?.hasBadge ? "replace" : "assign"})`}
                <input autoComplete="off" {...takesReads} value={form.badge} onChange={(e) => set({ badge: e.target.value })} />
              </label>
            </div>
            <MessageSlot>{msg && <Message msg={msg} />}</MessageSlot>
            <div className="actions">
              {listed && (
                <button type="button" onClick={press(() => toggleActive(listed))}>
                  {listed.active ? "Deactivate" : "Reactivate"}
                </button>
              )}
              {listed && isLocked(listed, t) && (
                <button type="button" onClick={press(() => unlock(listed))}>
                  Unlock
                </button>
              )}
              <button type="button" className="primary" onClick={press(save)}>
                Save
              </button>
            </div>
          </>
        )}
      </section>
    </div>
  );
}
