// Builds small ZIP files for the reader's tests: stored, deflated or with any method number.
import { deflateRawSync } from "node:zlib";

export interface TestEntry {
  name: string;
  data: string | Uint8Array;
  /** 0 stored, 8 deflate (the default), anything else is written as given. */
  method?: number;
  /** Point this central header at the local header of an earlier entry (a classic ZIP bomb). */
  sameDataAs?: string;
}

export function testZip(entries: TestEntry[]): Uint8Array {
  const local: Buffer[] = [];
  const central: Buffer[] = [];
  const offsets = new Map<string, { offset: number; size: number; method: number }>();
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name);
    let placed = e.sameDataAs === undefined ? undefined : offsets.get(e.sameDataAs);
    if (!placed) {
      const raw = typeof e.data === "string" ? Buffer.from(e.data) : Buffer.from(e.data);
      const method = e.method ?? 8;
      const body = method === 8 ? deflateRawSync(raw) : raw;
      const header = Buffer.alloc(30);
      header.writeUInt32LE(0x04034b50, 0);
      header.writeUInt16LE(method, 8);
      header.writeUInt32LE(body.length, 18);
      header.writeUInt32LE(raw.length, 22);
      header.writeUInt16LE(name.length, 26);
      local.push(header, name, body);
      placed = { offset, size: body.length, method };
      offsets.set(e.name, placed);
      offset += 30 + name.length + body.length;
    }
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt16LE(placed.method, 10);
    c.writeUInt32LE(placed.size, 20);
    c.writeUInt16LE(name.length, 28);
    c.writeUInt32LE(placed.offset, 42);
    central.push(c, name);
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...local, directory, end]));
}

/** A workbook of the given sheets (name and sheet XML), with optional shared strings. */
export function testWorkbook(sheets: [string, string][], sharedStrings?: string[]): Uint8Array {
  const entries: TestEntry[] = [
    {
      name: "xl/workbook.xml",
      data: `<workbook><sheets>${sheets.map(([name], i) => `<sheet name="${name}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("")}</sheets></workbook>`,
    },
    {
      name: "xl/_rels/workbook.xml.rels",
      data: `<Relationships>${sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Target="/xl/worksheets/sheet${i + 1}.xml"/>`).join("")}</Relationships>`,
    },
    ...sheets.map(([, xml], i) => ({ name: `xl/worksheets/sheet${i + 1}.xml`, data: xml })),
  ];
  if (sharedStrings) entries.push({ name: "xl/sharedStrings.xml", data: `<sst>${sharedStrings.map((s) => `<si>${s}</si>`).join("")}</sst>` });
  return testZip(entries);
}

export const sheetXml = (rows: string) => `<worksheet><sheetData>${rows}</sheetData></worksheet>`;
