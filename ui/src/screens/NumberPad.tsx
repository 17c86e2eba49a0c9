/** The lane's number pad; also the cash dialog's. */
export function NumberPad({ onKey, onEnter, onMultiply, enterLabel = "Enter" }: { onKey(k: string): void; onEnter(): void; onMultiply?(): void; enterLabel?: string }) {
  const k = (label: string, sent = label, name?: string) => (
    <button type="button" tabIndex={-1} aria-label={name} onClick={() => onKey(sent)}>
      {label}
    </button>
  );
  return (
    // Its keys are pressed by touch or pointer. Enter on a focused key is the lane's (the cash step
    // confirms), never a press of that key: nor under the lock screen or the shift menu, where the
    // lane takes no key and the focus stays on the key beneath.
    <div className="numpad" role="group" aria-label="Number pad" onKeyDown={(e) => e.key === "Enter" && e.preventDefault()}>
      {k("7")}
      {k("8")}
      {k("9")}
      {k("⌫", "Backspace", "Backspace")}
      {k("4")}
      {k("5")}
      {k("6")}
      {onMultiply ? (
        <button type="button" tabIndex={-1} aria-label="Quantity multiply" onClick={onMultiply}>
          ×
        </button>
      ) : (
        k("C", "Clear", "Clear")
      )}
      {k("1")}
      {k("2")}
      {k("3")}
      <button type="button" tabIndex={-1} className="enter primary" onClick={onEnter}>
        {enterLabel}
      </button>
      {k("0")}
      {k("00")}
      {onMultiply ? k("C", "Clear", "Clear") : <span />}
    </div>
  );
}
