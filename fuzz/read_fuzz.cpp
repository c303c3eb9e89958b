// Reading a compose document: any input must end in a document, no document
// or an error text, never a crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    stacksew::StringSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    auto config = stacksew::compose::ReadConfig(source);
    if (!config) {
        if (config.error().text.empty()) __builtin_trap();
        return 0;
    }
    // Whatever was read can be written.
    if (*config != nullptr) {
        stacksew::StringOutput out;
        if (!stacksew::compose::WriteConfig(**config, out) || out.text.empty()) __builtin_trap();
    }
    return 0;
}
