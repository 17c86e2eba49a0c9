/** The lane's number pad; also the cash dialog's. */
export function NumberPad({ onKey, onEnter, onMultiply, enterLabel = "Enter" }: { onKey(k: string): void; onEnter(): void; onMultiply?(): void; enterLabel?: string }) {
  const k = (label: string, sent = label, name?: string) => (
    <button type="button" tabIndex={-1} aria-label={name} onClick={() => onKey(sent)}>
      {label}
    </button>
  );
  return (
    <div className="numpad" role="group" aria-label="Number pad">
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
