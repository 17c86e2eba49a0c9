/** The local-storage key through which the cashier page hands the display its promotion names. */
export const offersKey = "pos-offers";

export interface Offer {
  title: string;
  body: string;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

/** Cashier side, once per page load; the display is only decoration, so a failure is ignored. */
export function saveOffers(storage: Storage, names: readonly string[]): void {
  try {
    storage.setItem(offersKey, JSON.stringify(names.slice(0, 3)));
  } catch {
    // storage full or switched off
  }
}

/** Display side: at most three offers; a missing, broken or foreign value gives none. */
export function readOffers(storage: Storage): Offer[] {
  let value: unknown;
  try {
    value = JSON.parse(storage.getItem(offersKey) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value
    .filter((name): name is string => typeof name === "string" && name.trim() !== "")
    .slice(0, 3)
    .map((title) => ({ title, body: "In store now" }));
}
