// What a screen says of a reader's burst: the lane's screens and the back office say it alike.
import type { BadgeHolder } from "./authService";

/** What a screen says of a reader's burst where it enters nothing: one text for a badge, one for a scan. */
export interface ReadTexts {
  badge: string;
  scan: string;
}

/** The text for what was read: a badge the lane knows, or else a scan. */
export async function readText(texts: ReadTexts, badgeHolder: (text: string) => Promise<BadgeHolder | null>, data: string): Promise<string> {
  const holder = await badgeHolder(data).catch(() => null);
  return holder ? texts.badge : texts.scan;
}
