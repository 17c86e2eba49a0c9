// Placeholder until the device channels land.
#include "hal_state.h"

namespace pos::hal {

// An empty connection type, enough for HalState's defaulted destructor to destroy the table's
// entries.
struct HalConnection {};
HalState::~HalState() = default;

// Always throws; the ordered_json return type only lets each command return it.
static ordered_json unavailable() { throw CommandError("device channels are not part of this build yet"); }
ordered_json hal_list_serial_ports(const json&) { return unavailable(); }
ordered_json hal_open_serial(const json&, HalState&, const CallContext&) { return unavailable(); }
ordered_json hal_open_tcp(const json&, HalState&, const CallContext&) { return unavailable(); }
ordered_json hal_write(const json&, HalState&) { return unavailable(); }
ordered_json hal_close(const json&, HalState&) { return unavailable(); }

}  // namespace pos::hal
