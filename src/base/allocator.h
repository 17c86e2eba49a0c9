#pragma once

namespace pos {

// Keeps the host's resident size bounded under repeated large answers; called first in main,
// before any thread starts. POS_ALLOCATOR_DEFAULTS=1 leaves the C library's defaults (for the
// benchmark that compares the two).
void tune_allocator();

}  // namespace pos
