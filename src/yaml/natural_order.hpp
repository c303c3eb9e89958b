#pragma once
// The natural key order in which mapping keys are written: letters by code,
// runs of digits by their numeric value ("web2" before "web10").
//
// The comparison is not a strict weak ordering for every set of strings
// (whether a digit preceded the first difference changes how a letter and a
// non-letter compare), so it must never order a std::map or feed std::sort.
// Sort with NaturalOrder, which decodes every key once and uses a stable sort,
// so that the result only depends on the input order of the keys.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stacksew::yaml {

// Letters are the Unicode general categories Lu, Ll, Lt, Lm and Lo; digits the
// category Nd (every script's 0 to 9). Tables of Unicode 14.0.
bool IsUnicodeLetter(char32_t c);
bool IsUnicodeDigit(char32_t c);

// True when `a` is written before `b`.
bool NaturalLess(std::u32string_view a, std::u32string_view b);
bool NaturalLess(std::string_view a, std::string_view b);

// The indices of `keys` in written order; keys that the comparison cannot
// separate keep their input order.
std::vector<std::size_t> NaturalOrder(const std::vector<std::string_view>& keys);

}  // namespace stacksew::yaml
