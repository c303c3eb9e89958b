#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // Errors are printed by the command line; the status tells a caller that one happened.
        return stacksew::cmd::Execute(stacksew::kVersion, args) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        // Only before the command line exists, which reports every later failure itself.
        std::fprintf(stderr, "Error: %s\n", stacksew::kOutOfMemory);
        return 1;
    }
}
