import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { FitToScreen } from "../screens/FitToScreen";
import { openCfdChannel } from "./cfdChannel";
import { CustomerDisplayApp } from "./CustomerDisplayApp";
import { readOffers } from "./offers";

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
