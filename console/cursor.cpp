/*
 * Accepts cursor requests and ignores them, leaving the cursor unchanged.
 */
#include "console/cursor.h"

namespace pageidx {

// Needs no interrupt hook, since it never hides the cursor.
void set_cursor(unsigned start, unsigned end, unsigned flags) {
  (void)start;
  (void)end;
  (void)flags;
}

} // namespace pageidx
