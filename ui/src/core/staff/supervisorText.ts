export type SupervisorCredential = { method: "pin"; code: string; pin: string } | { method: "badge"; uid: string };

// A code of word characters, ":" or "*", and a PIN of 4 to 8 digits; anything else is a badge read.
const CODE_AND_PIN = /^(\w+)[:*](\d{4,8})$/;

export function parseSupervisorText(text: string): SupervisorCredential {
  const trimmed = text.trim();
  const m = CODE_AND_PIN.exec(trimmed);
  return m ? { method: "pin", code: m[1]!, pin: m[2]! } : { method: "badge", uid: trimmed };
}
