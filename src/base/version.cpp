/*
 * Returns the version text fixed at build time.
 */
#include "base/version.hpp"

namespace quenk {
std::string_view version() { return kVersion; }
}  // namespace quenk
