import { PC858_CODE_PAGE } from "./codePage";

const UPPER = [...PC858_CODE_PAGE.upperHalf];

/** The text of printed ESC/POS bytes: every command the receipt builder writes is skipped whole. */
export function escPosToText(bytes: Uint8Array): string {
  let out = "";
  let i = 0;
  const at = (offset: number) => bytes[i + offset] ?? 0;
  while (i < bytes.length) {
    const b = at(0);
    if (b === 0x1b) {
      i += at(1) === 0x40 ? 2 : at(1) === 0x70 ? 5 : 3;
    } else if (b === 0x1d) {
      const cmd = at(1);
      if (cmd === 0x6b) {
        i += 4 + at(3);
      } else if (cmd === 0x28) {
        const length = 5 + at(3) + 256 * at(4);
        if (at(6) === 0x51 && i + length <= bytes.length) out += "[ QR code ]\n";
        i += length;
      } else if (cmd === 0x76) {
        i += 8 + (at(4) + 256 * at(5)) * (at(6) + 256 * at(7));
      } else {
        i += cmd === 0x56 ? 4 : 3;
      }
    } else {
      out += b === 0x0a ? "\n" : b >= 0x80 ? UPPER[b - 0x80] : String.fromCharCode(b);
      i += 1;
    }
  }
  return out;
}
