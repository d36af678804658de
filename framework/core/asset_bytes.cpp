/*
 * Moves the vector into shared storage before taking the span, so the span points at bytes that
 * stay put.
 */
#include "framework/core/asset_bytes.h"

namespace ivra {

AssetBytes AssetBytes::owned(std::vector<std::uint8_t> bytes)
{
    auto owner = std::make_shared<std::vector<std::uint8_t> const>(std::move(bytes));
    return AssetBytes(std::span<std::uint8_t const>(*owner), owner);
}

}
