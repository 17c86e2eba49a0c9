#pragma once
#include "dispatch.h"

namespace pos {

// Writes to the log how much the database's cache of decrypted pages holds ("database page cache:
// N KiB"), read on the database's own thread in its turn, so the caller (the window's loop, on
// SIGUSR2) never waits behind a long statement. The window soak reads it beside the resident size,
// to tell the cache filling from memory that is lost.
void report_page_cache(Host& host);

}  // namespace pos
