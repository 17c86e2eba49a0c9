const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

/** The five named entities and numeric character references; any other entity stays as written. */
export function decodeXmlEntities(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|apos|#[0-9]+|#[xX][0-9a-fA-F]+);/g, (_, name: string) => {
    if (name[0] !== "#") return NAMED[name]!;
    const hex = name[1] === "x" || name[1] === "X";
    return String.fromCodePoint(parseInt(name.slice(hex ? 2 : 1), hex ? 16 : 10));
  });
}

/**
 * The elements named `tag`, in document order: their attribute text and content ("" when closed
 * at once). One pass: a tag is never searched past the next "<", and an element left open ends the
 * scan, so a crafted part cannot make the scan quadratic.
 */
export function* xmlElements(xml: string, tag: string): Generator<[attributes: string, content: string]> {
  const open = new RegExp(`<${tag}(?=[\\s/>])([^<>]*?)(/?)>`, "g");
  const close = `</${tag}>`;
  for (let m = open.exec(xml); m !== null; m = open.exec(xml)) {
    if (m[2] === "/") {
      yield [m[1]!, ""];
      continue;
    }
    const end = xml.indexOf(close, open.lastIndex);
    if (end < 0) return;
    yield [m[1]!, xml.slice(open.lastIndex, end)];
    open.lastIndex = end + close.length;
  }
}

/** The decoded text of every t element, joined: rich-text runs become one text. */
export function xmlTextRuns(xml: string): string {
  let out = "";
  for (const [, text] of xmlElements(xml, "t")) out += decodeXmlEntities(text);
  return out;
}
