/*
 * Opens a source through the fetcher and hands its bytes to the compose reader, passing either
 * step's error through unchanged.
 */
#include "cmd/source.hpp"

#include "compose/read/decode.hpp"
#include "fetcher/fetcher.hpp"

namespace stacksew::cmd {

Result<std::unique_ptr<compose::Config>> ReadSource(const std::string& source, const compose::ReadOptions& options) {
    auto bytes = fetcher::Open(source);
    if (!bytes) return std::unexpected(bytes.error());
    return compose::ReadConfig(**bytes, options);
}

}  // namespace stacksew::cmd
