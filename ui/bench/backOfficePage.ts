// The benchmarks' way into the back office in Chromium: the lane's own page, the demo cashier's
// shift opened, the demo administrator signed in to the back office on its products panel.
import type { Page } from "playwright-core";
import type { RunningHost } from "../e2e/host";

/** The lane's page, once it has started and shows the sign-in (a large catalogue's start takes longer than the default `ms`). */
export async function openLane(page: Page, host: RunningHost, ms = 30000): Promise<void> {
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.getByRole("dialog", { name: "Sign in" }).waitFor({ timeout: ms });
}

/** From the sign-in to the back office's products panel. */
export async function openBackOffice(page: Page): Promise<void> {
  const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
  for (const d of "101") await button(d).first().click();
  await button("Next").click();
  for (const d of "7639") await button(d).first().click();
  await button("Sign in").click();
  await button(/^Open shift with /).click();
  await page.getByText("Ready for the next customer").waitFor();
  await page.keyboard.press("F10");
  await page.getByRole("dialog", { name: "Shift menu" }).getByRole("button", { name: /^Back office/ }).click();
  await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
  await page.keyboard.press("Enter");
  await page.getByRole("table", { name: "Products" }).locator("tbody tr").first().waitFor();
}
