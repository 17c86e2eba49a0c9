/** A printer's single-byte character table. */
export interface CodePage {
  readonly name: string;
  /** The printer's table number, sent with ESC t. */
  readonly escPosTable: number;
  /** The upper half: the character at position i prints as byte 0x80 + i. */
  readonly upperHalf: string;
  encode(text: string): Uint8Array;
}

// Characters the code pages lack, replaced by near equivalents.
const SUBSTITUTES: Record<string, string> = {
  "\u20b5": "\u00a2",
  "\u2018": "'",
  "\u2019": "'",
  "\u201c": '"',
  "\u201d": '"',
  "\u2013": "-",
  "\u2014": "-",
  "\u2026": "...",
  "\u2022": "\u00b7",
};

const COMBINING_MARK = /\p{M}/gu;
const QUESTION_MARK = 0x3f;
const TAB = 0x09;
const LF = 0x0a;
const CR = 0x0d;

export function makeCodePage(name: string, escPosTable: number, upperHalf: string): CodePage {
  const chars = [...upperHalf];
  if (chars.length !== 128) throw new Error(`code page ${name} needs 128 characters, got ${chars.length}`);
  const byteOf = new Map<string, number>(chars.map((ch, i) => [ch, 0x80 + i]));

  const encodeChar = (ch: string, out: number[]) => {
    const code = ch.codePointAt(0) ?? 0;
    if ((code >= 0x20 && code <= 0x7e) || code === LF) return void out.push(code);
    const upper = byteOf.get(ch);
    if (upper !== undefined) return void out.push(upper);
    const substitute = SUBSTITUTES[ch];
    if (substitute !== undefined) {
      for (const s of substitute) out.push(byteOf.get(s) ?? s.charCodeAt(0));
      return;
    }
    const base = [...ch.normalize("NFD").replace(COMBINING_MARK, "")];
    const single = base.length === 1 ? (base[0]!.codePointAt(0) ?? 0) : -1;
    // Other control characters in a product name or footer would reach the printer as commands.
    const printable = single >= 0 && single < 0x7f && (single >= 0x20 || single === TAB || single === CR);
    out.push(printable ? single : QUESTION_MARK);
  };

  return {
    name,
    escPosTable,
    upperHalf,
    encode(text: string): Uint8Array {
      const out: number[] = [];
      for (const ch of text.normalize("NFC")) encodeChar(ch, out);
      return Uint8Array.from(out);
    },
  };
}

/** Code page 850 with the euro sign at 0xD5; 0xFF is the no-break space. */
export const PC858_CODE_PAGE = makeCodePage(
  "PC858",
  19,
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈ€ÍÎÏ┘┌█▄¦Ì▀ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0",
);
