import { useEffect, useRef, useState } from "react";
import type { BackOfficePort, LaneChange } from "./backOfficePort";

type Stored = { id: string; version: number };
type Opened = { id?: string; version?: number };

/**
 * The rows of a table of the back office and the record open beside them in its editor, as the
 * lane holds them: the rows are read as the panel opens and again after a save of `change` on
 * another page of the lane, which also shows the open record as it now stands where nothing was
 * typed in it. What was typed stays, and its save is refused as made over that change.
 */
export function useTableEditor<R extends Stored, F extends Opened>(
  port: BackOfficePort,
  change: LaneChange,
  read: () => Promise<R[]>,
  formOf: (row: R) => F,
  editor: { opened(): void; untouched(): boolean },
) {
  const [list, setList] = useState<R[]>([]);
  const [form, setForm] = useState<F | null>(null);
  // The form as it is now, for a change heard after the render that listened for it.
  const shown = useRef(form);
  shown.current = form;

  // A read that fails leaves the list as it was; a change before it was written all the same.
  const readList = () =>
    read().then(
      (rows) => {
        setList(rows);
        return rows;
      },
      () => [],
    );
  const open = (opened: F) => {
    editor.opened();
    setForm(opened);
  };
  useEffect(() => {
    void readList();
    return port.onLaneChange(async (changed) => {
      if (changed !== change) return;
      const now = (await readList()).find((r) => r.id === shown.current?.id);
      if (now && now.version !== shown.current?.version && editor.untouched()) open(formOf(now));
    });
  }, [port]);
  return { list, readList, form, setForm, open };
}
