import { bytesToLatin1, latin1ToBytes } from "./latin1";
import { LineFramer } from "./lineFramer";
import type { ScaleFrame, ScaleProtocol } from "./scale";

// A map, not an object: a unit named "constructor" or "__proto__" must not find a member.
const GRAMS_PER_UNIT: ReadonlyMap<string, number> = new Map([
  ["g", 1],
  ["kg", 1000],
  ["lb", 453.59237],
  ["oz", 28.349523125],
]);

/** Whole grams, halves rounded towards positive infinity; null for a unit not known. */
export function toGrams(value: number, unit: string): number | null {
  const factor = GRAMS_PER_UNIT.get(unit.toLowerCase());
  if (factor === undefined) return null;
  // 0.5005 kg × 1000 is 500.49999999999994 in binary; the scale meant exactly half a gram.
  return Math.round(Number((value * factor).toFixed(6)));
}

const WEIGHT = /^S[ \t]+([SD])[ \t]+(-?\d+(?:\.\d+)?)[ \t]+(\S+)$/;
const OVERLOAD = /^S[ \t]+\+/;
const UNDERLOAD = /^S[ \t]+-/;
const BUSY = /^[SZT][ \t]+I/;
const ZERO_ACK = /^Z[ \t]+A/;
const TARE_ACK = /^T[ \t]+S[ \t]+./;
const ERROR = /^(ES|ET|EL)$/;

export function parseMtSicsLine(line: string): ScaleFrame | null {
  const weight = WEIGHT.exec(line);
  if (weight) {
    const [, flag, number, unit] = weight as unknown as [string, string, string, string];
    const grams = toGrams(Number(number), unit);
    if (grams === null) return { kind: "error", detail: `unit ${unit}` };
    // A number of hundreds of digits is no weight; the lane holds grams as exact integers.
    if (!Number.isSafeInteger(grams)) return { kind: "error", detail: `weight ${number}` };
    return { kind: "weight", grams, stable: flag === "S" };
  }
  if (OVERLOAD.test(line)) return { kind: "overload" };
  if (UNDERLOAD.test(line)) return { kind: "underload" };
  if (BUSY.test(line)) return { kind: "busy" };
  if (ZERO_ACK.test(line)) return { kind: "ack", cmd: "zero" };
  if (TARE_ACK.test(line)) return { kind: "ack", cmd: "tare" };
  if (ERROR.test(line)) return { kind: "error", detail: line };
  return null;
}

/** The three MT-SICS commands the lane uses (SI, Z, T) and the scale's line replies. */
export class MtSicsProtocol implements ScaleProtocol {
  readonly name = "mt-sics";
  readonly framer = new LineFramer();

  requestWeight(): Uint8Array {
    return latin1ToBytes("SI\r\n");
  }

  zero(): Uint8Array {
    return latin1ToBytes("Z\r\n");
  }

  tare(): Uint8Array {
    return latin1ToBytes("T\r\n");
  }

  feed(chunk: Uint8Array): ScaleFrame[] {
    const frames: ScaleFrame[] = [];
    for (const line of this.framer.push(chunk)) {
      const frame = parseMtSicsLine(bytesToLatin1(line).trim());
      if (frame) frames.push(frame);
    }
    return frames;
  }
}
