// The document merges on one service with wide keyed lists: environment and
// labels of N entries, ports and volumes of N/4, merged with a second such
// service whose keys are half shared. The cost must grow linearly with N.
// (The default merge only moves the service and is not worth timing here:
// building the documents would dominate every iteration.)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compose/model/config.hpp"
#include "compose/merge/merge.hpp"

namespace sc = stacksew::compose;

namespace {

// `shift` moves half of the keys, so that half are shared with shift 0.
std::unique_ptr<sc::Config> wideDocument(int entries, int shift) {
    auto service = std::make_unique<sc::Service>();
    service->Environments.list().emplace();
    service->Labels.list().emplace();
    service->Ports.list().emplace();
    service->Volumes.list().emplace();
    for (int i = 0; i < entries; ++i) {
        const std::string k = std::to_string(i + shift * entries / 2);
        service->Environments.list()->push_back("VAR_" + k + "=value-" + std::to_string(shift));
        service->Labels.list()->push_back("com.example.label" + k + "=x");
    }
    for (int i = 0; i < entries / 4; ++i) {
        const int k = i + shift * entries / 8;
        service->Ports.list()->push_back({"127.0." + std::to_string(k / 50000 % 256) + ".1:" + std::to_string(k % 50000 + 1) + ":80"});
        service->Volumes.list()->push_back("data" + std::to_string(k) + ":/var/lib/app" + std::to_string(k) + ":ro");
    }
    auto config = sc::NewConfig();
    (*config->Services)["app"] = std::move(service);
    return config;
}

void merge(benchmark::State& state, sc::Strategy strategy) {
    const int entries = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto target = wideDocument(entries, 0);
        auto incoming = wideDocument(entries, 1);
        state.ResumeTiming();
        sc::Merge(*target, *incoming, strategy);
        benchmark::DoNotOptimize(target.get());
        state.PauseTiming();
        target.reset();
        incoming.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(entries);
}

void ExistingWin(benchmark::State& state) { merge(state, sc::Strategy::ExistingWins); }
void LastWin(benchmark::State& state) { merge(state, sc::Strategy::LastWins); }

BENCHMARK(ExistingWin)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(LastWin)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
