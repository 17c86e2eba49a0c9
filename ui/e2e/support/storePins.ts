/** A store's own PINs for its four first employees, as its lane.config.json gives them under "seedPins". */
export const STORE_PINS = { "101": "50913", "102": "61824", "900": "72935", "999": "83046" };
