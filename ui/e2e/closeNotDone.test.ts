// A Z close the database refuses says why in words, never the statement it met, says the shift is
// still open, and the same button then closes it. The refusal is real: while the close's batch is on
// its way, a Z report written outside the lane's close takes the number the close read.
import { expect, test } from "vitest";
import { closeNotDoneText } from "../src/screens/ShiftMenu";
import { hostAndChromium } from "./support/hostAndChromium";
import { holdRequests } from "./support/heldRequests";
import { selling, SEFI, signedIn } from "./support/lanePages";
import { paced } from "./support/pace";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const served = hostAndChromium();

const query = <T,>(sql: string, params: unknown[] = []) => served.host.call<T[]>("/api/db/query", { sql, params });
const tills = async () => (await query<{ open: number; z: number }>("SELECT (SELECT COUNT(*) FROM till_session WHERE status = 'open') AS open, (SELECT COUNT(*) FROM shift_report WHERE kind = 'Z') AS z"))[0];

test("a close refused by the database says why without its SQL and keeps the shift open; Approve and close then closes it past the number taken", async () => {
  const { page, lane } = await signedIn(served.browser, served.host, SEFI);
  await selling(page);
  await page.keyboard.press("F10");
  await lane.shown("Shift menu");
  await lane.button(/^Close shift/).click();
  await lane.button(/^Submit count/).click();
  await expect.poll(() => textNow(lane.dialog("Shift menu").getByRole("heading"))).toBe("Count differs from expected");
  await page.getByLabel("Supervisor code:PIN or badge").fill("900:9175");

  const closing = await holdRequests(page, "/api/db/batch", "UPDATE till_session SET status = 'closed'");
  await lane.button("Approve and close").click();
  await closing.reached;
  await query(
    "INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, hlc) " +
      "VALUES ('till-elsewhere', 'store-osu', 'term-elsewhere', 'emp-sefi', '2026-01-01', 'closed', 0, 1, 'h')",
  );
  await query(
    "INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES ('z-elsewhere', 'till-elsewhere', 'Z', 1, '{}', 1, 'emp-sefi')",
  );
  await closing.release();
  const said = () => lane.dialog("Shift menu").getByRole("alert").allTextContents();
  await expect.poll(said).toContain(closeNotDoneText("UNIQUE constraint failed: shift_report.kind, shift_report.seq", true, "Approve and close"));
  expect((await said()).join(" ")).not.toMatch(/INSERT|UPDATE|VALUES/);
  await page.screenshot({ path: `${shots}close-refused-no-statement-1366.png` });
  expect(await tills()).toEqual({ open: 1, z: 1 });

  // The number taken elsewhere is passed over.
  await lane.button("Approve and close").click();
  await expect.poll(() => textNow(page.locator(".report h3"))).toMatch(/^Z report No\. 00002 · /);
  expect(await tills()).toEqual({ open: 0, z: 2 });
  expect(await query("SELECT value FROM local_sequence WHERE name = 'z_report'")).toEqual([{ value: 2 }]);
}, paced(180000));
