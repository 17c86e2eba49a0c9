import { expect, test } from "vitest";
import { NextSaleNews } from "./nextSaleNews";

test("news for one cashier is told to her alone and only then heard; what is for anyone goes to whoever sells first", async () => {
  const heard: string[] = [];
  const news = new NextSaleNews();
  const hear = (what: string) => async () => void heard.push(what);
  news.tell({ text: "The last sale was completed before the restart.", heard: hear("completed") });
  news.tell({ text: "Your sale of 12:00, kept for you, was voided by Orvi.", for: "emp-sefi", heard: hear("kept") });

  expect(news.takeFor("emp-orvi")).toBe("The last sale was completed before the restart.");
  await news.heard();
  expect(heard).toEqual(["completed"]);
  // Sefi's is read again at her next sign-in; nothing is left to tell meanwhile.
  expect(news.takeFor("emp-sefi")).toBeNull();

  news.tell({ text: "Your sale of 12:00, kept for you, was voided by Orvi.", for: "emp-sefi", heard: hear("kept") });
  news.dropPersonal();
  news.tell({ text: "Your sale of 12:00, kept for you, was voided by Orvi.", for: "emp-sefi", heard: hear("kept") });
  expect(news.takeFor("emp-sefi")).toBe("Your sale of 12:00, kept for you, was voided by Orvi.");
  await news.heard();
  expect(heard).toEqual(["completed", "kept"]);
});
