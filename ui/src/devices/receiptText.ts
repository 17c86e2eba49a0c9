/** `left` at the start and `right` ending at column `width`, with at least one space between. */
export function twoColumnLine(left: string, right: string, width: number): string {
  const r = right.slice(0, width);
  const room = Math.max(0, width - r.length - 1);
  const l = left.length <= room ? left : left.slice(0, room);
  return l + " ".repeat(Math.max(1, width - l.length - r.length)) + r;
}

export function wrapWords(text: string, width: number): string[] {
  const lines: string[] = [];
  let current = "";
  for (const word of text.split(/\s+/).filter((w) => w.length > 0)) {
    if (word.length > width) {
      if (current) lines.push(current);
      for (let i = 0; i < word.length; i += width) lines.push(word.slice(i, i + width));
      current = "";
    } else if (current && current.length + 1 + word.length > width) {
      lines.push(current);
      current = word;
    } else {
      current = current ? `${current} ${word}` : word;
    }
  }
  if (current) lines.push(current);
  return lines;
}

/** "2", "1.5" for items sold each; "1.234 kg" for anything measured. */
export function formatQtyMilli(qtyMilli: number, unit: string): string {
  if (unit === "each") return String(qtyMilli / 1000);
  return `${(qtyMilli / 1000).toFixed(3)} ${unit}`;
}

/** A tax rate in parts per million as a percentage in its shortest form: 150000 → "15", 25000 → "2.5". */
export function ratePercent(ppm: number): string {
  return String(ppm / 10000);
}
