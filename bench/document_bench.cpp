// Reading and writing whole documents of 10, 100, 1000 and 5000 services: the
// reader (YAML events to the node tree to the records) and the writer (records
// to text, keys in natural order). The documents are made here, in the shape
// of a real deployment: lists of environment entries, labels, ports and
// volumes per service, one network per service, and shared settings merged in
// through an anchor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

namespace sc = stacksew::compose;

namespace {

// A small deterministic generator, so that every run reads the same text.
class Numbers {
public:
    std::uint32_t Next(std::uint32_t bound) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_ = 42;
};

std::string document(int services) {
    Numbers numbers;
    std::string out = "version: \"3.8\"\n";
    out += "x-limits: &limits\n  ulimits:\n    nofile: {hard: 65536, soft: 1024}\n";
    out += "networks:\n";
    for (int n = 0; n < 20; ++n) {
        out += "  net" + std::to_string(n) + ":\n    driver: bridge\n    ipam:\n      config:\n";
        out += "        - subnet: 10." + std::to_string(n) + ".0.0/24\n";
    }
    out += "services:\n";
    for (int i = 0; i < services; ++i) {
        const std::string name = "svc" + std::to_string(i);
        out += "  " + name + ":\n";
        out += "    <<: *limits\n";
        out += "    image: registry.example.com/team/" + name + ":" + std::to_string(numbers.Next(9) + 1) + "." +
               std::to_string(numbers.Next(100)) + "\n";
        out += "    command: [\"serve\", \"--port\", \"8080\"]\n";
        out += "    environment:\n";
        for (int k = 0; k < 10; ++k) {
            out += "      - VAR_" + std::to_string(k) + "=value-" + std::to_string(numbers.Next(1000000)) + "\n";
        }
        out += "    labels:\n";
        for (int k = 0; k < 5; ++k) {
            out += "      - com.example.label" + std::to_string(k) + "=x" + std::to_string(numbers.Next(1000)) + "\n";
        }
        out += "    ports:\n";
        for (int k = 0; k < 3; ++k) {
            out += "      - 127.0.0.1:" + std::to_string(20000 + i % 40000) + ":" + std::to_string(80 + k) + "\n";
        }
        out += "    volumes:\n";
        for (int k = 0; k < 3; ++k) {
            out += "      - data" + std::to_string(i) + "-" + std::to_string(k) + ":/var/lib/app" + std::to_string(k) +
                   ":ro\n";
        }
        out += "    depends_on:\n      - svc" + std::to_string(i > 0 ? i - 1 : 0) + "\n";
        out += "    networks:\n      net" + std::to_string(i % 20) + ":\n        aliases: [a" + std::to_string(i) +
               "]\n";
        out += "    deploy: {resources: {limits: {cpus: \"0.5\", memory: 256M}}}\n";
    }
    out += "volumes:\n";
    for (int i = 0; i < services; i += 10) {
        for (int k = 0; k < 3; ++k) out += "  data" + std::to_string(i) + "-" + std::to_string(k) + ":\n";
    }
    return out;
}

void BM_ReadConfig(benchmark::State& state) {
    const std::string text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        stacksew::StringSource source(text);
        auto config = sc::ReadConfig(source);
        if (!config || *config == nullptr) {
            state.SkipWithError("the generated document did not read");
            break;
        }
        benchmark::DoNotOptimize(config);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadConfig)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_WriteConfig(benchmark::State& state) {
    const std::string text = document(static_cast<int>(state.range(0)));
    stacksew::StringSource source(text);
    auto config = sc::ReadConfig(source);
    if (!config || *config == nullptr) {
        state.SkipWithError("the generated document did not read");
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        stacksew::StringOutput out;
        auto result = sc::WriteConfig(**config, out);
        if (!result) {
            state.SkipWithError("the document could not be written");
            break;
        }
        written = out.text.size();
        benchmark::DoNotOptimize(out.text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}
BENCHMARK(BM_WriteConfig)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
