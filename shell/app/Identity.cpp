/*
 * Defines the version string that other parts link to.
 */
#include "app/Identity.h"

namespace quillory::app {

// The header's extern declaration gives this external linkage; const alone would keep it local.
const char* const kVersion = "1.0.0";

}  // namespace quillory::app
