import { useEffect, useRef, useState } from "react";
import { MessageSlot } from "../screens/MessageSlot";
import { useEditorMessage } from "../screens/useEditorMessage";
import type { BackOfficePort } from "./backOfficePort";
import { backOfficeErrorText, notSavedText } from "./backOfficeTexts";
import { CHANGED_SINCE_OPENED, versionAfterWrite, type DepartmentRow } from "./backOfficeTypes";
import { useWriteGate } from "./WriteGate";

/** The open entry; an existing category's with the version it was opened at. */
type Entry = { id?: string; name: string; ageText: string; version?: number };

const entryOf = (d: DepartmentRow): Entry => ({ id: d.id, name: d.name, ageText: d.ageMin === null ? "" : String(d.ageMin), version: d.version });

export function CategoriesPanel({ port }: { port: BackOfficePort }) {
  const [list, setList] = useState<DepartmentRow[]>([]);
  const [entry, setEntry] = useState<Entry | null>(null);
  // Opening another entry, or an edit, takes the message away.
  const editor = useEditorMessage<string>();
  const { msg: message, say } = editor;
  const press = useWriteGate((cause) => say(notSavedText(cause)));
  // The entry as it is now, for a change heard after the render that listened for it.
  const shown = useRef(entry);
  shown.current = entry;

  // A read that fails leaves the list as it was; a change before it was written all the same.
  const readList = () =>
    port.departments().then(
      (rows) => {
        const read = rows.filter((d) => d.id !== "store");
        setList(read);
        return read;
      },
      () => [],
    );
  useEffect(() => void readList(), [port]);

  const open = (opened: Entry) => {
    editor.opened();
    setEntry(opened);
  };

  // Saved on another page of the lane: the list as it now stands, and the open category as it now
  // stands where nothing was typed in it; what was typed stays, and its save is refused.
  useEffect(
    () =>
      port.onLaneChange(async (change) => {
        if (change !== "catalogue") return;
        const now = (await readList()).find((d) => d.id === shown.current?.id);
        if (now && now.version !== shown.current?.version && editor.untouched()) open(entryOf(now));
      }),
    [port],
  );

  async function save() {
    if (!entry) return;
    const sent = editor.shown();
    const result = await port.saveDepartment({
      ...(entry.id ? { id: entry.id, version: entry.version } : {}),
      name: entry.name,
      ageMin: entry.ageText === "" ? null : Number(entry.ageText),
    });
    if (!result.ok) {
      say(backOfficeErrorText(result));
      // Opened again from the list, the category shows the change that refused the save.
      if (result.reason === CHANGED_SINCE_OPENED) await readList();
      return;
    }
    // The entry now holds what it stored, unless another was opened meanwhile.
    if (entry.id) setEntry((e) => (e && e.id === entry.id ? { ...e, version: versionAfterWrite(entry.version) } : e));
    await readList();
    if (sent.stored()) say("Saved.");
  }

  const edit = (fields: Partial<Entry>) => {
    editor.edited();
    setEntry((e) => (e ? { ...e, ...fields } : e));
  };

  return (
    <div className="ws-split">
      <div className="ws-list">
        <table className="tbl" aria-label="Categories">
          <thead>
            <tr>
              <th>Category</th>
              <th>Minimum age</th>
            </tr>
          </thead>
          <tbody>
            {list.map((d) => (
              <tr
                key={d.id}
                className={d.id === entry?.id ? "clickable selected" : "clickable"}
                onClick={() => open(entryOf(d))}
              >
                <td>{d.name}</td>
                <td className="muted">{d.ageMin ?? "—"}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <section className="ws-card" style={{ width: 400 }} aria-label="Category editor">
        <button type="button" onClick={() => open({ name: "", ageText: "" })}>
          New category
        </button>
        {entry && (
          <>
            <label>
              Name
              <input value={entry.name} onChange={(e) => edit({ name: e.target.value })} />
            </label>
            <label>
              Minimum age for all items (blank = none)
              <input inputMode="numeric" value={entry.ageText} onChange={(e) => edit({ ageText: e.target.value.replace(/\D/g, "") })} />
            </label>
            <MessageSlot>
              {message && (
                <p className="muted" role="status">
                  {message}
                </p>
              )}
            </MessageSlot>
            <div className="actions">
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
