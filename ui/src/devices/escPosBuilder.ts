import { PC858_CODE_PAGE, type CodePage } from "./codePage";

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Chains ESC/POS commands into one document's bytes. */
export class EscPosBuilder {
  private readonly parts: number[] = [];

  constructor(readonly cp: CodePage = PC858_CODE_PAGE) {}

  raw(...values: number[]): this {
    for (const v of values) this.parts.push(v & 0xff);
    return this;
  }

  private append(bytes: Uint8Array): this {
    for (const b of bytes) this.parts.push(b);
    return this;
  }

  init(): this {
    return this.raw(ESC, 0x40, ESC, 0x74, this.cp.escPosTable);
  }

  align(a: string): this {
    return this.raw(ESC, 0x61, a === "left" ? 0 : a === "center" ? 1 : 2);
  }

  bold(on = true): this {
    return this.raw(ESC, 0x45, on ? 1 : 0);
  }

  underline(on = true): this {
    return this.raw(ESC, 0x2d, on ? 1 : 0);
  }

  invert(on = true): this {
    return this.raw(GS, 0x42, on ? 1 : 0);
  }

  /** Width in the high nibble, height in the low, each 1 to 8. */
  size(w = 1, h = 1): this {
    return this.raw(GS, 0x21, (clamp(w, 1, 8) - 1) * 16 + (clamp(h, 1, 8) - 1));
  }

  font(f: string): this {
    return this.raw(ESC, 0x4d, f === "A" ? 0 : 1);
  }

  text(s: string): this {
    return this.append(this.cp.encode(s));
  }

  line(s = ""): this {
    return this.text(s).raw(LF);
  }

  feed(n = 1): this {
    return this.raw(ESC, 0x64, Math.min(255, n));
  }

  /** CODE128 in code set B, with the text below the bars when `hri`. */
  barcode128(data: string, height = 60, width = 2, hri = true): this {
    const codes = [...data].map((ch) => (ch.codePointAt(0) ?? 0) & 0x7f);
    return this.raw(GS, 0x68, height, GS, 0x77, width, GS, 0x48, hri ? 2 : 0)
      .raw(GS, 0x6b, 73, codes.length + 2, 0x7b, 0x42, ...codes)
      .raw(LF);
  }

  /** Model 2 QR code; the data goes as UTF-8, not through the code page. */
  qr(data: string, size = 6, ec = "M"): this {
    const bytes = new TextEncoder().encode(data);
    const k = bytes.length + 3;
    const level = ({ L: 0x30, M: 0x31, Q: 0x32, H: 0x33 } as Record<string, number>)[ec] ?? 0x31;
    return this.raw(GS, 0x28, 0x6b, 4, 0, 0x31, 0x41, 0x32, 0)
      .raw(GS, 0x28, 0x6b, 3, 0, 0x31, 0x43, clamp(size, 1, 16))
      .raw(GS, 0x28, 0x6b, 3, 0, 0x31, 0x45, level)
      .raw(GS, 0x28, 0x6b, k & 0xff, (k >> 8) & 0xff, 0x31, 0x50, 0x30)
      .append(bytes)
      .raw(GS, 0x28, 0x6b, 3, 0, 0x31, 0x51, 0x30);
  }

  /** A bit image, ceil(width / 8) bytes per row; missing bytes print white. */
  raster(width: number, height: number, data: Uint8Array): this {
    const w8 = Math.ceil(width / 8);
    this.raw(GS, 0x76, 0x30, 0, w8 & 0xff, (w8 >> 8) & 0xff, height & 0xff, (height >> 8) & 0xff);
    for (let i = 0; i < w8 * height; i++) this.parts.push(data[i] ?? 0);
    return this.raw(LF);
  }

  nvLogo(k1 = 48, k2 = 48): this {
    return this.raw(GS, 0x28, 0x4c, 6, 0, 0x30, 0x45, k1, k2, 1, 1);
  }

  cut(n = 3): this {
    return this.raw(GS, 0x56, 0x42, Math.min(255, n));
  }

  /** Pin 2 or pin 5; on 50 ms, off 500 ms. */
  drawerKick(pin = 2): this {
    return this.raw(ESC, 0x70, pin === 2 ? 0 : 1, 0x19, 0xfa);
  }

  bytes(): Uint8Array {
    return Uint8Array.from(this.parts);
  }
}
