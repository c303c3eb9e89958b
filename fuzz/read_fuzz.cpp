// libFuzzer target for reading a compose document: any input must end in a
// document, no document or an error text, never a crash, leak or hang.
// Not built by default; needs a clang whose standard library has std::expected
// (clang 16 or later with libstdc++ 12):
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/read_fuzz.cpp src/compose/decode.cpp src/compose/config.cpp \
//     src/yaml/reader.cpp src/yaml/resolve.cpp src/yaml/node.cpp src/yaml/source.cpp \
//     -lyaml -o read_fuzz
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compose/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    stacksew::yaml::StringSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    auto config = stacksew::compose::ReadConfig(source);
    if (!config && config.error().text.empty()) __builtin_trap();
    return 0;
}
