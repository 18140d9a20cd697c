// Bytes as lowercase hex digits and back: the state line, the checker's messages, the tests'
// vectors and digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "world/world.h"

namespace kelmora {

// Two digits a byte, in order.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
// Four digits: the row's two, then the column's.
std::string HexCell(CellIndex cell);
// count bytes from exactly 2 x count hex digits (either case), nothing else.
bool ParseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count);

}  // namespace kelmora
