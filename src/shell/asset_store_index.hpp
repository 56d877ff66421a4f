#pragma once
// The generated index of the asset store (built by cmake/embed_assets.py).
#include <cstddef>

#include "shell/asset_store.hpp"

// The symbol the packed blob defines (named by cmake/embed_assets.py).
extern "C" const unsigned char quenk_asset_blob[];  // NOLINT(readability-identifier-naming)

namespace quenk::shell::assets::generated {
extern const Asset* const kAssets;  // sorted by path (byte order); nullptr when empty
extern const std::size_t kAssetCount;
}  // namespace quenk::shell::assets::generated
