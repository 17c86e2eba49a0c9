import type { InputHTMLAttributes } from "react";
import { readField, refuses, type FieldRule, type TypedRead } from "../core/pricing/typedAmounts";

/**
 * Every field where money or a count is typed. It keeps the text exactly as typed and hands it,
 * with what the reader made of it, to its owner: no character is dropped or changed on the way,
 * so "5,50" or "2.5" is refused as it stands instead of becoming 550 or 25. The owner shows the
 * refusal where its screen says such things and records nothing while it stands.
 */
export function AmountField({
  rule,
  text,
  onText,
  ...input
}: {
  rule: FieldRule;
  text: string;
  onText(text: string, read: TypedRead): void;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "inputMode" | "type">) {
  return (
    <input
      autoComplete="off"
      {...input}
      inputMode={rule.money || rule.places ? "decimal" : "numeric"}
      aria-invalid={refuses(readField(rule, text)) || undefined}
      value={text}
      onChange={(e) => onText(e.target.value, readField(rule, e.target.value))}
    />
  );
}
