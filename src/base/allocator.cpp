#include "allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace pos {

void tune_allocator() {
  const char* defaults = std::getenv("POS_ALLOCATOR_DEFAULTS");
  if (defaults && std::string_view(defaults) == "1") return;
  // Each of the command workers and server threads would otherwise get a pool of its own, and
  // memory freed in one pool is never reused by another.
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace pos
