import { MessageSlot } from "../screens/MessageSlot";
import { useEditorMessage } from "../screens/useEditorMessage";
import type { BackOfficePort } from "./backOfficePort";
import { backOfficeErrorText, notSavedText } from "./backOfficeTexts";
import { CHANGED_SINCE_OPENED, versionAfterWrite, type DepartmentRow } from "./backOfficeTypes";
import { useTableEditor } from "./useTableEditor";
import { useWriteGate } from "./WriteGate";

/** The open entry; an existing category's with the version it was opened at. */
type Entry = { id?: string; name: string; ageText: string; version?: number };

const entryOf = (d: DepartmentRow): Entry => ({ id: d.id, name: d.name, ageText: d.ageMin === null ? "" : String(d.ageMin), version: d.version });

/** The categories a product can be filed under: the store itself is a department row but not one. */
const readCategories = (port: BackOfficePort) => () => port.departments().then((rows) => rows.filter((d) => d.id !== "store"));

export function CategoriesPanel({ port }: { port: BackOfficePort }) {
  // Opening another entry, or an edit, takes the message away.
  const editor = useEditorMessage<string>();
  const { msg: message, say } = editor;
  const press = useWriteGate((cause) => say(notSavedText(cause)));
  const { list, readList, form: entry, setForm: setEntry, open } = useTableEditor(port, "catalogue", readCategories(port), entryOf, editor);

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
