import { toHex } from "../staff/hashing";
import { pooledRandomBytes, type RandomBytes } from "./random";

/** The id source services receive at construction. */
export type NewId = () => string;

const idRandom = pooledRandomBytes();

/** A UUIDv7: 48-bit epoch milliseconds, version 7, variant 10, random rest. */
export function newUuidV7(ms: number = Date.now(), random: RandomBytes = idRandom): string {
  const b = random(16);
  let t = ms;
  for (let i = 5; i >= 0; i--) {
    b[i] = t % 256;
    t = Math.floor(t / 256);
  }
  b[6] = (b[6]! & 0x0f) | 0x70;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = toHex(b);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
