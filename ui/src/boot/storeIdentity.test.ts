import { expect, test } from "vitest";
import type { StoreProfile } from "../backoffice/storeProfileTypes";
import { defaultLaneConfig } from "../core/config/laneConfig";
import { StoreIdentityHolder } from "./storeIdentity";

const profile = (name: string): StoreProfile => ({ name, addressLines: ["Osu"], taxId: "", phone: "", email: "", footer: "", logo: null });

test("a profile change reaches the lane's sale context and the controller's on screen; one let go is no longer kept", () => {
  const holder = new StoreIdentityHolder(defaultLaneConfig(), profile("Palmbrook Osu"));
  const earlier = holder.contextForController("till-1");
  const onScreen = holder.contextForController("till-2");
  holder.apply(profile("Palmbrook Labone"));
  expect([holder.saleContext.storeName, onScreen.storeName, earlier.storeName]).toEqual(["Palmbrook Labone", "Palmbrook Labone", "Palmbrook Osu"]);
  expect(onScreen).toMatchObject({ tillSessionId: "till-2", storeId: holder.saleContext.storeId, taxRateId: holder.saleContext.taxRateId });
});
