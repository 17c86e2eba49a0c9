// What a test page needs to publish on "pos-cfd" exactly as the cashier page does.
import { openCfdChannel } from "../../src/cfd/cfdChannel";
import { CfdPublisher } from "../../src/cfd/cfdPublisher";
import { saveOffers } from "../../src/cfd/offers";

export { CfdPublisher, openCfdChannel, saveOffers };
