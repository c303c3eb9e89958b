/*
 * ReadConfig reads nothing from the source and fails every time with "reading is not built yet".
 */
#include "compose/decode.hpp"

namespace stacksew::compose {

Result<std::unique_ptr<Config>> ReadConfig(yaml::ByteSource&) { return Fail("reading is not built yet"); }

}  // namespace stacksew::compose
