// The PINs the README prints for anyone to read. A lane made live takes none of them, whether from
// its first file ("seedPins") or from Staff; the host says the same of the first file
// (src/lib/live_first_pins.cpp).
import { DEMO_STAFF } from "./demoData";

/** Each PIN the README prints, whose it is and where: the four demo PINs and the four of its example lane.config.json. */
const PRINTED_PINS = DEMO_STAFF.flatMap(({ code, pin, examplePin }) => [
  { code, pin, kind: "demo" },
  { code, pin: examplePin, kind: "example" },
]);

/**
 * Why `pin` cannot be the PIN of employee `code` on a live lane, where the README prints it,
 * whoever holds it there, and never saying the PIN: "the PIN of 101 is the demo PIN of 102,
 * printed in the README, where a live lane needs the store's own"; null for a PIN it does not print.
 */
export function printedPinText(code: string, pin: string): string | null {
  const printed = PRINTED_PINS.find((p) => p.pin === pin);
  if (!printed) return null;
  const whose = printed.code === code ? `its ${printed.kind} PIN` : `the ${printed.kind} PIN of ${printed.code}`;
  return `the PIN of ${code} is ${whose}, printed in the README, where a live lane needs the store's own`;
}
