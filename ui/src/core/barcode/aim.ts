export type Symbology =
  | "ean_upc"
  | "code39"
  | "gs1_databar"
  | "gs1_128"
  | "code128"
  | "gs1_datamatrix"
  | "datamatrix"
  | "gs1_qr"
  | "qr"
  | "unknown";

function symbologyOf(code: string, modifier: string): Symbology {
  switch (code) {
    case "E":
      return "ean_upc";
    case "A":
      return "code39";
    case "e":
      return "gs1_databar";
    case "C":
      return modifier === "1" ? "gs1_128" : "code128";
    case "d":
      return modifier === "2" ? "gs1_datamatrix" : "datamatrix";
    case "Q":
      return modifier === "3" ? "gs1_qr" : "qr";
    default:
      return "unknown";
  }
}

/** Removes the "]" code-character modifier prefix that scanners may send before the data. */
export function stripAimSymbology(text: string): { data: string; symbology: Symbology } {
  const match = /^\](.)(.)/.exec(text);
  if (!match) return { data: text, symbology: "unknown" };
  return { data: text.slice(3), symbology: symbologyOf(match[1] ?? "", match[2] ?? "") };
}
