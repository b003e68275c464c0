#include "core/private_memory.hpp"

#include <sys/prctl.h>

namespace tarrydex {

void keep_memory_private() {
  // Nothing to fall back on when the kernel refuses; the program runs on.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace tarrydex
