import { findNodeAtLocation, parseTree } from "jsonc-parser";

/**
 * The numbers of a JSON text as it spells them, by dotted key ("payments.cardTimeoutSeconds"):
 * the page's own parse keeps only the nearest number it holds (9007199254740993 becomes
 * 9007199254740992, 1e23 is shown as 1e+23). Undefined where the text has no number at the key.
 */
export function writtenNumbers(text: string): (key: string) => string | undefined {
  const root = parseTree(text);
  return (key) => {
    const node = root && findNodeAtLocation(root, key.split("."));
    return node?.type === "number" ? text.slice(node.offset, node.offset + node.length) : undefined;
  };
}
