#include "cmd/root.hpp"

namespace stacksew::cmd {

Result<void> Execute(const std::string&, const std::vector<std::string>&) { return Fail("not built yet"); }

}  // namespace stacksew::cmd
