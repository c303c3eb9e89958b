#include "fetcher/fetcher.hpp"

namespace stacksew::fetcher {

const Error ErrPathIsDirectory("Path is a directory");

Result<Documents> Fetch(const std::vector<std::string>&) { return Fail("loading is not built yet"); }

}  // namespace stacksew::fetcher
