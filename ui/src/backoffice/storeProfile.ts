import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../core/db/hlc";
import { UNSHOWN } from "../core/config/shownText";
import { checkPermission, type Actor } from "../core/staff/permissions";
import { stillReads, writeBuilt } from "./backOfficeContext";
import { openedRefusal, refuse, type Refusal } from "./backOfficeTypes";
import type { LogoImage } from "./logoTypes";
import { masterOutboxRow } from "./masterOutbox";
import { storeProfileLimits as limits, type StoreProfile } from "./storeProfileTypes";

export interface StoreProfileDeps {
  db: DatabaseClient;
  audit: AuditLog;
  hlc: HybridLogicalClock;
  storeId: string;
  now?: Clock;
}

interface StoreRow extends Record<string, unknown> {
  version: number;
  name: string;
  address_json: string | null;
  seller_tax_id: string | null;
  phone: string | null;
  email: string | null;
  receipt_footer: string | null;
  logo_png: string | null;
  logo_raster: string | null;
  logo_width: number | null;
  logo_height: number | null;
}

// The logo is put into receipts' and documents' HTML as an image source: only a base64 PNG or
// JPEG data URL is kept, so no stored text can carry markup or a link elsewhere.
const LOGO_DATA_URL = /^data:image\/(png|jpeg);base64,[A-Za-z0-9+/]*={0,2}$/;
const TAX_ID = /^[A-Z0-9-]{6,20}$/;

/** Something@something.something without blanks, checked in one pass whatever was typed. */
function isEmail(text: string): boolean {
  const parts = text.split("@");
  return parts.length === 2 && !/\s/.test(text) && parts[0] !== "" && parts[1]!.slice(1, -1).includes(".");
}

/** Standard base64 to bytes, through the web view's own decoder. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function addressLines(json: string | null): string[] {
  try {
    const parsed: unknown = JSON.parse(json ?? "");
    return Array.isArray(parsed) ? parsed.map((line) => String(line)) : [];
  } catch {
    return [];
  }
}

async function readStore(db: DatabaseClient, storeId: string): Promise<StoreRow | undefined> {
  return db.get<StoreRow>(
    `SELECT version, name, address_json, seller_tax_id, phone, email, receipt_footer, logo_png, logo_raster, logo_width, logo_height
      FROM store WHERE id = ?`,
    [storeId],
  );
}

function profileOf(row: StoreRow): StoreProfile {
  const logo: LogoImage | null =
    row.logo_png && row.logo_raster && row.logo_width && row.logo_height
      ? { png: row.logo_png, raster: { width: row.logo_width, height: row.logo_height, base64: row.logo_raster } }
      : null;
  return {
    name: row.name,
    addressLines: addressLines(row.address_json),
    phone: row.phone ?? "",
    email: row.email ?? "",
    taxId: row.seller_tax_id ?? "",
    footer: row.receipt_footer ?? "",
    logo,
  };
}

export async function loadStoreProfile(db: DatabaseClient, storeId: string): Promise<StoreProfile | null> {
  const row = await readStore(db, storeId);
  return row ? { ...profileOf(row), version: row.version } : null;
}

function logoRefusal(logo: LogoImage): Refusal | null {
  if (logo.png.length > limits.logoBytes || !LOGO_DATA_URL.test(logo.png)) return refuse("logo_too_large", "logo");
  const { width, height, base64 } = logo.raster;
  const sizeOk =
    Number.isInteger(width) && width > 0 && width % 8 === 0 && width <= limits.rasterWidth &&
    Number.isInteger(height) && height >= 1 && height <= limits.rasterHeight;
  if (!sizeOk || base64ToBytes(base64).length !== (width / 8) * height) return refuse("logo_invalid", "logo");
  return null;
}

/**
 * Why the details cannot be saved over `stored`. Each is judged only where the save changes it: a
 * name or an address that a lane made before these limits carries in its store row (from its
 * settings) saves as it is with the rest. Nothing new may hold a character a receipt or a screen
 * cannot show (a control character, a line separator, a direction control).
 */
function detailsRefusal(saved: StoreProfile, stored: StoreProfile): Refusal | null {
  const changed = (field: keyof StoreProfile) => JSON.stringify(saved[field]) !== JSON.stringify(stored[field]);
  const unshown = (field: keyof StoreProfile) => changed(field) && [saved[field]].flat().some((text) => UNSHOWN.test(String(text)));
  if (changed("name") && (saved.name.length < 2 || saved.name.length > limits.name)) return refuse("store_name_length", "name");
  if (unshown("name")) return refuse("unshown_characters", "name");
  const lines = saved.addressLines;
  if (changed("addressLines") && (lines.length > limits.addressLines || lines.some((l) => l.length > limits.addressLine)))
    return refuse("address_too_long", "address");
  if (unshown("addressLines")) return refuse("unshown_characters", "address");
  if (unshown("phone")) return refuse("unshown_characters", "phone");
  if (changed("taxId") && saved.taxId !== "" && !TAX_ID.test(saved.taxId)) return refuse("tax_id_invalid", "taxId");
  if (changed("email") && saved.email !== "" && !isEmail(saved.email)) return refuse("email_invalid", "email");
  if (unshown("email")) return refuse("unshown_characters", "email");
  if (unshown("footer")) return refuse("unshown_characters", "footer");
  return null;
}

/** The audit keeps whether there is a logo, not the image. */
const withoutImage = (p: StoreProfile) => ({ ...p, logo: p.logo !== null });

const orNull = (text: string) => (text === "" ? null : text);

/**
 * Validates and saves the whole profile: the store row, a master outbox row and the audit entry in
 * one batch. The batch is refused unless the store row is still the version read, so the entry's
 * "before" is the profile the save replaced. A profile that carries the version its editor opened
 * is refused once the row has another; one that carries none is written after whatever overtook it.
 */
export async function saveStoreProfile(
  deps: StoreProfileDeps,
  actor: Actor,
  profile: StoreProfile,
): Promise<{ ok: true; profile: StoreProfile } | Refusal> {
  if (!checkPermission(actor, "backoffice.staff", 0).ok) return refuse("not_allowed");
  if (profile.footer.length > limits.footer) return refuse("footer_too_long", "footer");
  const logoProblem = profile.logo && logoRefusal(profile.logo);
  if (logoProblem) return logoProblem;

  const now = deps.now ?? systemClock;
  const saved: StoreProfile = {
    name: profile.name.trim(),
    addressLines: profile.addressLines.map((l) => l.trim()).filter((l) => l !== ""),
    phone: profile.phone.trim(),
    email: profile.email.trim(),
    taxId: profile.taxId.trim().toUpperCase(),
    footer: profile.footer.trim(),
    logo: profile.logo,
  };
  const { name, addressLines: lines, email, taxId, logo } = saved;
  return writeBuilt(deps, actor, async () => {
    const row = await readStore(deps.db, deps.storeId);
    if (!row) return refuse("store_missing");
    const moved = openedRefusal(profile.version, row.version);
    if (moved) return moved;
    const wrong = detailsRefusal(saved, profileOf(row));
    if (wrong) return wrong;
    const statements = [
      stillReads("SELECT version FROM store WHERE id = ?", [deps.storeId], row.version),
      {
        sql: `UPDATE store SET name = ?, address_json = ?, seller_tax_id = ?, phone = ?, email = ?, receipt_footer = ?,
          logo_png = ?, logo_raster = ?, logo_width = ?, logo_height = ?, version = version + 1 WHERE id = ?`,
        params: [
          name,
          JSON.stringify(lines),
          orNull(taxId),
          orNull(saved.phone),
          orNull(email),
          orNull(saved.footer),
          logo?.png ?? null,
          logo?.raster.base64 ?? null,
          logo?.raster.width ?? null,
          logo?.raster.height ?? null,
          deps.storeId,
        ],
      },
      masterOutboxRow(deps.hlc, now, "store", deps.storeId, {
        name,
        addressLines: lines,
        phone: saved.phone,
        email,
        taxId,
        footer: saved.footer,
        logo: logo ? { png: logo.png } : null,
      }),
    ];
    const entry = {
      action: "store.profile_updated",
      entityType: "store",
      entityId: deps.storeId,
      detail: { before: withoutImage(profileOf(row)), after: withoutImage(saved) },
    };
    return { change: { statements, entry }, answer: { ok: true as const, profile: saved } };
  });
}
