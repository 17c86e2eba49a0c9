// The store profile on the real lane database, with logos prepared in Chromium.
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { LogoImage } from "../src/backoffice/logoTypes";
import { base64ToBytes, loadStoreProfile, saveStoreProfile } from "../src/backoffice/storeProfile";
import type { StoreProfile } from "../src/backoffice/storeProfileTypes";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { admin, backOfficeLane, STORE_ID, supervisor, tableCounts } from "./backOfficeFixture";
import type { RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { auditSince, lastAuditSeq } from "./tillFixture";

let host: RunningHost;
let db: DatabaseClient;
let deps: Parameters<typeof saveStoreProfile>[0];
let browser: Browser;
let page: Page;

/** The logo functions bundled for the page, as the app bundles them. */
async function logoScript(): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(__dirname, "../src/backoffice/logo/prepareLogo.ts"), formats: ["iife"], name: "Logo" },
    },
  });
  const bundle = (Array.isArray(out) ? out[0] : out) as { output: { code?: string }[] };
  return bundle.output[0]!.code!;
}

beforeAll(async () => {
  const lane = await backOfficeLane();
  ({ host, db } = lane);
  deps = { db, audit: lane.audit, hlc: lane.hlc, storeId: STORE_ID };
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent("<html><body></body></html>");
  await page.addScriptTag({ content: await logoScript() });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

interface Drawn {
  width: number;
  height: number;
  /** CSS colour filling the image, or "split" for a black left half on transparent. */
  fill: string;
  type?: string;
  text?: string;
}

/** Draws a test image in the page, prepares it as the store details panel does, and measures the results. */
function prepareInPage(image: Drawn) {
  return page.evaluate(async ({ width, height, fill, type, text }) => {
    const w = window as unknown as { Logo: typeof import("../src/backoffice/logo/prepareLogo") };
    let blob: Blob;
    if (text !== undefined) blob = new Blob([text], { type: type ?? "image/png" });
    else {
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      const g = c.getContext("2d")!;
      if (fill === "split") {
        g.fillStyle = "#000";
        g.fillRect(0, 0, Math.floor(width / 2), height);
      } else {
        g.fillStyle = fill;
        g.fillRect(0, 0, width, height);
      }
      const png = await new Promise<Blob>((ok) => c.toBlob((b) => ok(b!), "image/png"));
      blob = new Blob([png], { type: type ?? "image/png" });
    }
    try {
      const logo = await w.Logo.prepareLogo(blob);
      const img = new Image();
      img.src = logo.png;
      await img.decode();
      const preview = new Image();
      preview.src = w.Logo.rasterPreviewPng(logo.raster);
      await preview.decode();
      const c = document.createElement("canvas");
      c.width = preview.width;
      c.height = preview.height;
      const g = c.getContext("2d")!;
      g.drawImage(preview, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      let previewBits = "";
      for (let i = 0; i < px.length; i += 4) previewBits += px[i] === 0 ? "1" : "0";
      return { logo, pngSize: [img.width, img.height], previewBits };
    } catch (e) {
      return { error: (e as Error).message };
    }
  }, image);
}

const bitsOf = (raster: LogoImage["raster"]) => [...base64ToBytes(raster.base64)].map((b) => b.toString(2).padStart(8, "0")).join("");

describe("logo", () => {
  test.each([
    ["a square logo", { width: 1000, height: 1000, fill: "#000" }, [300, 300], [160, 160]],
    ["a wide logo", { width: 2000, height: 500, fill: "#000" }, [600, 150], [384, 96]],
    ["a small logo is not enlarged; its raster is padded to whole bytes", { width: 100, height: 50, fill: "#000" }, [100, 50], [104, 50]],
    ["a tiny image", { width: 3, height: 1, fill: "#000" }, [3, 1], [8, 1]],
  ])("%s", async (_, image, pngSize, rasterSize) => {
    const result = await prepareInPage(image);
    if ("error" in result) throw new Error(result.error);
    expect(result.pngSize).toEqual(pngSize);
    expect([result.logo.raster.width, result.logo.raster.height]).toEqual(rasterSize);
    expect(base64ToBytes(result.logo.raster.base64).length).toBe((rasterSize[0]! / 8) * rasterSize[1]!);
    expect(result.previewBits).toBe(bitsOf(result.logo.raster));
  });

  test("padding is white and split evenly: a 100-dot image starts at dot 2", async () => {
    const result = await prepareInPage({ width: 100, height: 1, fill: "#000" });
    if ("error" in result) throw new Error(result.error);
    expect(bitsOf(result.logo.raster)).toBe("00" + "1".repeat(100) + "00");
  });

  test("transparent parts print no dots", async () => {
    const result = await prepareInPage({ width: 16, height: 4, fill: "split" });
    if ("error" in result) throw new Error(result.error);
    expect(bitsOf(result.logo.raster)).toBe("1111111100000000".repeat(4));
  });

  test.each([
    ["a GIF", { width: 1, height: 1, fill: "#000", type: "image/gif" }, "Use a PNG or JPG file."],
    ["a PNG over 5 MB", { width: 0, height: 0, fill: "", text: "x".repeat(5_000_001) }, "The image is larger than 5 MB. Use a smaller file."],
    ["text declared as PNG", { width: 0, height: 0, fill: "", text: "not an image" }, "This file is not an image the till can read. Use PNG or JPG."],
  ])("%s is refused", async (_, image, message) => {
    expect(await prepareInPage(image)).toEqual({ error: message });
  });
});

describe("store profile", () => {
  const profile = (extra: Partial<StoreProfile> = {}): StoreProfile => ({
    name: " Osu Market ",
    addressLines: ["12 Oxford Street", " ", "Osu", "Accra", "Greater Accra"],
    phone: " 030 000 0000 ",
    email: "shop@osu.example",
    taxId: "c0012345678",
    footer: "  Thank you for shopping with us  ",
    logo: null,
    ...extra,
  });

  test("a logo prepared from a PNG is saved with the profile and read back; the batch holds the audit and outbox rows", async () => {
    const prepared = await prepareInPage({ width: 200, height: 80, fill: "#222" });
    if ("error" in prepared) throw new Error(prepared.error);
    const mark = await lastAuditSeq(db);
    const saved = await saveStoreProfile(deps, admin, profile({ logo: prepared.logo }));
    expect(saved).toEqual({
      ok: true,
      profile: {
        name: "Osu Market",
        addressLines: ["12 Oxford Street", "Osu", "Accra", "Greater Accra"],
        phone: "030 000 0000",
        email: "shop@osu.example",
        taxId: "C0012345678",
        footer: "Thank you for shopping with us",
        logo: prepared.logo,
      },
    });
    expect(await loadStoreProfile(db, STORE_ID)).toEqual({ ...(saved.ok && saved.profile), version: expect.any(Number) });
    const [audit] = await auditSince(db, mark);
    expect(audit!.detail).toMatchObject({ before: { logo: false }, after: { logo: true, name: "Osu Market" } });
    const outbox = await db.get<{ payload_json: string; hlc: string }>("SELECT payload_json, hlc FROM outbox WHERE entity_id = ?", [`store:${STORE_ID}`]);
    const payload = JSON.parse(outbox!.payload_json);
    expect(payload.logo).toEqual({ png: prepared.logo.png });
    expect(outbox!.payload_json).not.toContain(prepared.logo.raster.base64);
    // The store row, its outbox row and the audit rows were one batch: one audit row follows the outbox row.
    expect(await db.get("SELECT COUNT(*) AS n FROM outbox WHERE seq > (SELECT seq FROM outbox WHERE entity_id = ?)", [`store:${STORE_ID}`])).toEqual({ n: 1 });
  });

  test("saving without a logo clears all four logo columns; empty texts are stored as NULL", async () => {
    const saved = await saveStoreProfile(deps, admin, profile({ taxId: "", email: "", phone: "" }));
    expect(saved.ok).toBe(true);
    expect(await db.get("SELECT seller_tax_id, email, phone, logo_png, logo_raster, logo_width, logo_height FROM store WHERE id = ?", [STORE_ID])).toEqual({
      seller_tax_id: null,
      email: null,
      phone: null,
      logo_png: null,
      logo_raster: null,
      logo_width: null,
      logo_height: null,
    });
    expect((await loadStoreProfile(db, STORE_ID))!.logo).toBeNull();
  });

  const raster = (width: number, height: number, bytes = (width / 8) * height) => ({ width, height, base64: Buffer.alloc(bytes).toString("base64") });
  const png = "data:image/png;base64,iVBORw0KGgo=";

  test.each([
    ["a supervisor", supervisor, {}, { ok: false, reason: "not_allowed" }],
    ["a one-letter name", admin, { name: " X " }, { ok: false, reason: "store_name_length", field: "name" }],
    ["a 49-character line", admin, { addressLines: ["x".repeat(49)] }, { ok: false, reason: "address_too_long", field: "address" }],
    ["five lines", admin, { addressLines: ["a", "b", "c", "d", "e"] }, { ok: false, reason: "address_too_long", field: "address" }],
    ["a 5-character TIN", admin, { taxId: "C0012" }, { ok: false, reason: "tax_id_invalid", field: "taxId" }],
    ["an e-mail without a dot after the at sign", admin, { email: "shop@osu" }, { ok: false, reason: "email_invalid", field: "email" }],
    ["a footer of 121 characters before trimming", admin, { footer: ` ${"x".repeat(118)}  ` }, { ok: false, reason: "footer_too_long", field: "footer" }],
    ["a logo that is a link", admin, { logo: { png: "https://example.com/logo.png", raster: raster(8, 1) } }, { ok: false, reason: "logo_too_large", field: "logo" }],
    ["a logo carrying markup", admin, { logo: { png: 'data:image/png;base64,AAAA" onerror="alert(1)', raster: raster(8, 1) } }, { ok: false, reason: "logo_too_large", field: "logo" }],
    ["an SVG logo", admin, { logo: { png: "data:image/svg+xml;base64,PHN2Zz4=", raster: raster(8, 1) } }, { ok: false, reason: "logo_too_large", field: "logo" }],
    ["a logo of 400,001 characters", admin, { logo: { png: png.padEnd(400_001, "A"), raster: raster(8, 1) } }, { ok: false, reason: "logo_too_large", field: "logo" }],
    ["a raster 584 dots wide", admin, { logo: { png, raster: raster(584, 1) } }, { ok: false, reason: "logo_invalid", field: "logo" }],
    ["a raster 0 dots high", admin, { logo: { png, raster: raster(8, 0) } }, { ok: false, reason: "logo_invalid", field: "logo" }],
    ["a raster one byte short", admin, { logo: { png, raster: raster(576, 400, 28_799) } }, { ok: false, reason: "logo_invalid", field: "logo" }],
  ])("%s is refused and nothing is written", async (_, actor, extra, refusal) => {
    const before = await tableCounts(db);
    expect(await saveStoreProfile(deps, actor, profile(extra))).toEqual(refusal);
    expect(await tableCounts(db)).toEqual(before);
  });

  // A store row an earlier lane wrote from its settings: a name longer than Store details takes, an
  // address line holding a line separator. A save that leaves them as they are saves them so; one
  // giving a new text with a control character, a separator or a direction control is refused.
  test("what an earlier lane stored saves as it is; a new text holding a character no receipt shows is refused, naming the field", async () => {
    const name = "Kumasi Central Supermarket & Household Supplies";
    const addressLines = ["Plot 14, Adum\u2028Kumasi", "Ghana"];
    await db.batch([{ sql: "UPDATE store SET name = ?, address_json = ?, version = version + 1 WHERE id = ?", params: [name, JSON.stringify(addressLines), STORE_ID] }]);
    const stored = (await loadStoreProfile(db, STORE_ID))!;
    expect(await saveStoreProfile(deps, admin, { ...stored, phone: "030 111 2222" })).toMatchObject({ ok: true, profile: { name, addressLines, phone: "030 111 2222" } });
    const cases: Array<[string, Partial<StoreProfile>]> = [
      ["name", { name: "Kofi \u202eMart" }],
      ["address", { addressLines: ["Osu\u2028Accra"] }],
      ["phone", { phone: "030\u0000 1" }],
      ["email", { email: "shop@osu.example\u2066" }],
      ["footer", { footer: "Thanks\u001b@" }],
    ];
    for (const [field, extra] of cases) {
      const before = await tableCounts(db);
      expect(await saveStoreProfile(deps, admin, { ...(await loadStoreProfile(db, STORE_ID))!, ...extra }), field).toEqual({ ok: false, reason: "unshown_characters", field });
      expect(await tableCounts(db)).toEqual(before);
    }
  });

  test("the limits themselves are accepted: 120-character footer, JPEG logo, 576 x 400 raster", async () => {
    const logo = { png: "data:image/jpeg;base64,/9j/4AAQ", raster: raster(576, 400) };
    const saved = await saveStoreProfile(deps, admin, profile({ footer: "x".repeat(120), logo }));
    expect(saved).toMatchObject({ ok: true, profile: { footer: "x".repeat(120), logo } });
  });

  test("a store row with a bad address or a zero logo width reads safely; no store row reads null", async () => {
    await db.batch([{ sql: "UPDATE store SET address_json = '{\"a\":1}', logo_width = 0 WHERE id = ?", params: [STORE_ID] }]);
    expect(await loadStoreProfile(db, STORE_ID)).toMatchObject({ addressLines: [], logo: null });
    expect(await loadStoreProfile(db, "store-none")).toBeNull();
    expect(await saveStoreProfile({ ...deps, storeId: "store-none" }, admin, profile())).toEqual({ ok: false, reason: "store_missing" });
  });
});
