#include <string>
#include <vector>

#include "cmd/root.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Errors are printed by the command line; the status tells a caller that one happened.
    return stacksew::cmd::Execute("0.7.0", args) ? 0 : 1;
}
