import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { FitToScreen } from "../screens/FitToScreen";
import { openCfdChannel } from "../cfd/cfdChannel";
import { CustomerDisplayApp } from "../cfd/CustomerDisplayApp";
import { readOffers } from "../cfd/offers";

const storeName = document.querySelector<HTMLMetaElement>('meta[name="pos-store"]')?.content || "Welcome";
const offers = readOffers(localStorage);
const channel = openCfdChannel("pos-cfd");

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <FitToScreen w={1024} h={600}>
        <CustomerDisplayApp channel={channel} storeName={storeName} offers={offers} />
      </FitToScreen>
    </StrictMode>,
  );
