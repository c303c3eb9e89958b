#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Errors are printed by the command line; the status tells a caller that one happened.
    return stacksew::cmd::Execute(stacksew::kVersion, args) ? 0 : 1;
}
