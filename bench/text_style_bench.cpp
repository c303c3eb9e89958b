// The writer's quoting check, on the texts a compose document holds: image
// names, environment entries and labels, ports, volume mounts, versions,
// sizes, words and the odd text that must be quoted. Every text a document
// writes passes through it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string_view>

#include "yaml/emitter.hpp"

namespace sy = stacksew::yaml;

namespace {

constexpr std::string_view kTexts[] = {
    "registry.example.com/team/svc12:3.4",
    "VAR_3=value-482913",
    "com.example.label2=x517",
    "127.0.0.1:20012:81",
    "8080:80",
    "22:22",
    "data12-1:/var/lib/app1:ro",
    "./config:/etc/app/config.yml",
    "3.8",
    "0.5",
    "256M",
    "bridge",
    "10.1.0.0/24",
    "service_started",
    "nginx",
    "postgres:15-alpine",
    "on-failure",
    "yes",
    "true",
    "2001-12-14",
    "/bin/sh -c 'exec app --port 8080'",
    "café-ünïcode",
    "line one\nline two\n",
    "a: b",
    "",
};

void BM_ChooseTextStyle(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view text : kTexts) benchmark::DoNotOptimize(sy::ChooseTextStyle(text));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kTexts)));
}
BENCHMARK(BM_ChooseTextStyle);

// The same texts as kept values are written.
void BM_ChooseTextStyleStrict(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view text : kTexts) {
            benchmark::DoNotOptimize(sy::ChooseTextStyle(text, sy::TextRule::Strict));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kTexts)));
}
BENCHMARK(BM_ChooseTextStyleStrict);

}  // namespace
