// Why a newly chosen PIN is refused. The host holds a live lane's first PINs from "seedPins" to the
// same policy (src/lib/pin_policy.cpp): both test the cases of pinPolicyCases.json.
const ASCENDING_RUN = "0123456789012";
const DESCENDING_RUN = "9876543210987";

/** Why a newly chosen PIN is refused, or null when it is acceptable. */
export function pinPolicyError(pin: string): string | null {
  if (!/^[0-9]{4,8}$/.test(pin)) return "PIN must be 4–8 digits";
  if (/^(\d)\1*$/.test(pin)) return "PIN cannot be one repeated digit";
  if (ASCENDING_RUN.includes(pin) || DESCENDING_RUN.includes(pin)) return "PIN cannot be a sequence";
  return null;
}
