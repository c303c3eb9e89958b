/*
 * WriteConfig writes "{}" and a newline whatever the document holds, and returns the stream's
 * result.
 */
#include "compose/encode.hpp"

namespace stacksew::compose {

Result<void> WriteConfig(const Config&, yaml::OutputStream& out) { return out.Write("{}\n"); }

}  // namespace stacksew::compose
