#pragma once

#include <cstddef>
#include <cstdint>

// The WHATWG index tables of the legacy encodings, generated at build time (make_indexes.py).
// An entry of 0 is a pointer without a code point.
namespace base::text::indexes {

struct GbRange {
    std::uint32_t pointer;
    std::uint32_t code_point;
};

extern std::uint32_t const BIG5[];
extern std::size_t const BIG5_SIZE;
extern std::uint16_t const EUC_KR[];
extern std::size_t const EUC_KR_SIZE;
extern std::uint16_t const GB18030[];
extern std::size_t const GB18030_SIZE;
extern std::uint16_t const JIS0208[];
extern std::size_t const JIS0208_SIZE;
extern std::uint16_t const WINDOWS_1251[];
extern std::size_t const WINDOWS_1251_SIZE;
extern std::uint16_t const WINDOWS_1252[];
extern std::size_t const WINDOWS_1252_SIZE;
extern GbRange const GB18030_RANGES[];
extern std::size_t const GB18030_RANGES_SIZE;

}
