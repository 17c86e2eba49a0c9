// Hostile bytes against the scanner and scale parsers, from a fixed seed so a failure repeats.
// What it finds goes into the parsers' test tables as rows.
import { describe, expect, test } from "vitest";
import { GS, parseGs1 } from "../src/core/barcode/gs1";
import type { CodeEntry, CodeTable, VariableMeasureRule } from "../src/core/catalog/catalogTypes";
import { interpretInput } from "../src/core/scan/interpretInput";
import type { ScanIntent } from "../src/core/scan/scanIntent";
import { MtSicsProtocol, parseMtSicsLine } from "../src/devices/mtSicsProtocol";

const ROUNDS = Number(process.env.FUZZ_ROUNDS ?? 200000);
const SEED = Number(process.env.FUZZ_SEED ?? 12);

/** mulberry32: small, fast and the same on every machine. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ALPHABET = ["0", "1", "2", "9", "5", GS, " ", "*", "x", "]", "C", "e", ".", "-", "\n", "\u0000", "\u00e9", "A"];

/** A seed input with a few characters changed, dropped, doubled or inserted. */
function mutate(next: () => number, seed: string): string {
  const chars = [...seed];
  const edits = 1 + Math.floor(next() * 4);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(next() * (chars.length + 1));
    const pick = next();
    const char = next() < 0.7 ? String(Math.floor(next() * 10)) : ALPHABET[Math.floor(next() * ALPHABET.length)]!;
    if (pick < 0.4) chars[at] = char;
    else if (pick < 0.6) chars.splice(at, 1);
    else if (pick < 0.8) chars.splice(at, 0, char);
    else if (pick < 0.95) chars.splice(at, 0, ...chars.slice(at, at + 1 + Math.floor(next() * 20)));
    else chars.splice(at, 0, ..."9".repeat(1 + Math.floor(next() * 400)));
  }
  return chars.join("");
}

// Names a lookup table of units must never answer to.
const WORDS = ["constructor", "__proto__", "toString", "valueOf", "hasOwnProperty", "KG", "Lb", "g", "kg"];

const pick = <T>(next: () => number, list: readonly T[]): T => list[Math.floor(next() * list.length)]!;

const SCAN_SEEDS = [
  `${GS}0106031001370117310300075017260131${GS}10LOT7`,
  "]C1010603100000010717260131",
  `01060310000001073922129915280229`,
  "2100123012343",
  "2200123004994",
  "3*6031000000107",
  "01234565",
  "06543217",
  "12X345",
  "99999999999997",
];
const SCALE_SEEDS = ["S S     100.00 g", "S D   0.101 kg", "S S 1.5 lb", "S +", "T S 0.000 kg", "ES", "S S 3 ct"];

const rules: VariableMeasureRule[] = [
  { prefix: "21", totalLength: 13, itemStart: 2, itemLen: 5, valueStart: 7, valueLen: 5, valueKind: "weight_g", valueDecimals: 3, priority: 0 },
  { prefix: "22", totalLength: 13, itemStart: 2, itemLen: 5, valueStart: 7, valueLen: 5, valueKind: "price", valueDecimals: 2, priority: 0 },
  { prefix: "9", totalLength: 14, itemStart: 0, itemLen: 1, valueStart: 0, valueLen: 14, valueKind: "count", valueDecimals: 0, priority: 0 },
];
const entry = (isWeighed: boolean): CodeEntry => ({ productId: "p", packQtyMilli: 1000, isWeighed, sellUnit: isWeighed ? "kg" : "each" });
// Every code is catalogued, so each input goes as far as the parsers let it.
const codes: CodeTable = { findByCode: (code) => entry(code.endsWith("7")), variableRules: () => rules };

const isDate = (text: string) => {
  const d = new Date(`${text}T00:00:00Z`);
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && !Number.isNaN(d.getTime()) && d.toISOString().startsWith(text);
};

/** What must hold of any intent, whatever came in; the broken rule, or null. */
function broken(intent: ScanIntent): string | null {
  if (intent.kind !== "item") return null;
  if (!Number.isSafeInteger(intent.qtyMilli) || intent.qtyMilli <= 0) return `qtyMilli ${intent.qtyMilli}`;
  if (intent.priceMinor !== undefined && (!Number.isSafeInteger(intent.priceMinor) || intent.priceMinor <= 0))
    return `priceMinor ${intent.priceMinor}`;
  if (intent.weightG !== undefined && (!Number.isSafeInteger(intent.weightG) || intent.weightG <= 0)) return `weightG ${intent.weightG}`;
  if (intent.expiry !== undefined && !isDate(intent.expiry)) return `expiry ${intent.expiry}`;
  return null;
}

describe(`parsers under fuzzing, seed ${SEED}, ${ROUNDS} rounds`, () => {
  test("scan input: never throws, every item holds exact, positive amounts and real dates", () => {
    const next = random(SEED);
    const found: string[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const text = mutate(next, pick(next, SCAN_SEEDS));
      try {
        parseGs1(text);
        const why = broken(interpretInput(text, next() < 0.5 ? "scan" : "keypad", codes, { minorDigits: 2 }));
        if (why) found.push(`${JSON.stringify(text)}: ${why}`);
      } catch (e) {
        found.push(`${JSON.stringify(text)}: threw ${String(e)}`);
      }
    }
    expect(found.slice(0, 20)).toEqual([]);
  });

  test("scale replies: never throw, every weight is whole grams", () => {
    const next = random(SEED + 1);
    const found: string[] = [];
    const protocol = new MtSicsProtocol();
    for (let i = 0; i < ROUNDS; i++) {
      const mutated = mutate(next, pick(next, SCALE_SEEDS));
      const line = next() < 0.2 ? mutated.replace(/\S+$/, pick(next, WORDS)) : mutated;
      try {
        const frame = parseMtSicsLine(line);
        if (frame?.kind === "weight" && !Number.isSafeInteger(frame.grams)) found.push(`${JSON.stringify(line)}: grams ${frame.grams}`);
        protocol.feed(Uint8Array.from(line, (c) => c.charCodeAt(0) & 0xff));
      } catch (e) {
        found.push(`${JSON.stringify(line)}: threw ${String(e)}`);
      }
    }
    expect(found.slice(0, 20)).toEqual([]);
  });
});
