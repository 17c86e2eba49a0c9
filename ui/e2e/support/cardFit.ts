// What sticks out of the back office's cards: run inside the page (Chromium or the window).
// Self-contained, so a test can hand it to the page as it stands.

/**
 * Every visible card whose content scrolls sideways, and every element in it (label, field, option
 * text, button) whose right edge passes the card's inner edge, as "card: element"; empty when all fit.
 */
export function cardsThatOverflow(): string[] {
  const found: string[] = [];
  for (const card of Array.from(document.querySelectorAll<HTMLElement>(".ws-card"))) {
    const box = card.getBoundingClientRect();
    if (box.width === 0) continue;
    const name = card.getAttribute("aria-label") ?? card.querySelector("h3")?.textContent ?? "card";
    if (card.scrollWidth > card.clientWidth) found.push(`${name}: scrolls sideways (${card.scrollWidth} > ${card.clientWidth})`);
    const inner = box.right - parseFloat(getComputedStyle(card).borderRightWidth);
    for (const el of Array.from(card.querySelectorAll<HTMLElement>("*"))) {
      const right = el.getBoundingClientRect().right;
      if (right <= inner + 0.5) continue;
      const what = `${el.tagName.toLowerCase()} ${(el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 40)}`;
      found.push(`${name}: ${what} ends at ${Math.round(right)} > ${Math.round(inner)}`);
    }
  }
  return found;
}
