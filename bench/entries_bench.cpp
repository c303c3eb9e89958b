// Port entry operations and keyed Set on service lists of 10, 1000 and 100000
// entries: one Set call, the batch form, and (for the smaller lists) the same
// batch done as repeated single calls, which is what the batch replaces.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/port.hpp"
#include "compose/merge/service_entries.hpp"

namespace sc = stacksew::compose;

namespace {

const std::vector<sc::Port>& samplePorts() {
    static const std::vector<sc::Port> ports = {
        {"8080:80"}, {"127.0.0.1:8080:80"}, {"0.0.0.0:53:53/udp"}, {"8080:10.0.0.2:80/tcp"},
        {"80"},      {"8000-8010:8000-8010"}, {"[::1]:80:80"},     {"999.999.999.999:99999:1"},
    };
    return ports;
}

void BM_PortGetSrc(benchmark::State& state) {
    const auto& ports = samplePorts();
    for (auto _ : state) {
        for (const sc::Port& port : ports) benchmark::DoNotOptimize(port.getSrc());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ports.size()));
}
BENCHMARK(BM_PortGetSrc);

void BM_PortAllFour(benchmark::State& state) {
    const auto& ports = samplePorts();
    for (auto _ : state) {
        for (const sc::Port& port : ports) {
            benchmark::DoNotOptimize(port.getSrcIP());
            benchmark::DoNotOptimize(port.getSrcPort());
            benchmark::DoNotOptimize(port.existsSrcIP());
            benchmark::DoNotOptimize(port.getSrc());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ports.size()));
}
BENCHMARK(BM_PortAllFour);

void BM_PortParseOnce(benchmark::State& state) {
    const auto& ports = samplePorts();
    for (auto _ : state) {
        for (const sc::Port& port : ports) benchmark::DoNotOptimize(sc::parsePort(port.value));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ports.size()));
}
BENCHMARK(BM_PortParseOnce);

void BM_PortKey(benchmark::State& state) {
    const auto& ports = samplePorts();
    for (auto _ : state) {
        for (const sc::Port& port : ports) benchmark::DoNotOptimize(sc::portKey(port));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ports.size()));
}
BENCHMARK(BM_PortKey);

// --- lists -----------------------------------------------------------------

std::vector<std::string> environment(int n, const char* value) {
    std::vector<std::string> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back("KEY_" + std::to_string(i) + "=" + value);
    return out;
}
std::vector<std::string> volumes(int n, const char* source) {
    std::vector<std::string> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(std::string(source) + ":/mnt/v" + std::to_string(i) + ":ro");
    return out;
}
std::vector<sc::Port> portEntries(int n, int container) {
    std::vector<sc::Port> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        out.push_back(sc::Port{"10." + std::to_string(i / 65536) + ".0.1:" + std::to_string(i % 65536) + ":" +
                               std::to_string(container)});
    }
    return out;
}
// Every other entry of a list: the incoming half of a batch, overlapping the target.
template <class T>
std::vector<T> everyOther(const std::vector<T>& all) {
    std::vector<T> out;
    for (std::size_t i = 0; i < all.size(); i += 2) out.push_back(all[i]);
    return out;
}

// One Set of a key that the list has: the list keeps its length, so the
// iterations need no reset.
void BM_SetEnvironmentSingle(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Environments = environment(n, "old");
    int i = 0;
    for (auto _ : state) {
        service.SetEnvironment("KEY_" + std::to_string(i), "new");
        i = (i + 7) % n;
    }
}
BENCHMARK(BM_SetEnvironmentSingle)->Arg(10)->Arg(1000)->Arg(100000);

// n/2 incoming entries onto n target entries (all incoming keys present):
// the target keeps its length, so the iterations need no reset.
void BM_SetEnvironmentsBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Environments = environment(n, "old");
    const auto incoming = everyOther(environment(n, "new"));
    const sc::PackedTexts packed(incoming);
    for (auto _ : state) sc::SetEnvironments(service, packed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_SetEnvironmentsBatch)->Arg(10)->Arg(1000)->Arg(100000);

// The same work as the batch, done with one Set call per incoming entry.
void BM_SetEnvironmentsRepeated(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Environments = environment(n, "old");
    const auto incoming = everyOther(environment(n, "new"));
    for (auto _ : state) {
        for (const std::string& entry : incoming) sc::SetEnvironmentEntry(service, entry);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_SetEnvironmentsRepeated)->Arg(10)->Arg(1000)->Arg(10000);

void BM_SetVolumeSingle(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Volumes = volumes(n, "data");
    int i = 0;
    for (auto _ : state) {
        service.SetVolume("other", "/mnt/v" + std::to_string(i), "ro");
        i = (i + 7) % n;
    }
}
BENCHMARK(BM_SetVolumeSingle)->Arg(10)->Arg(1000)->Arg(100000);

void BM_SetVolumesBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Volumes = volumes(n, "data");
    const auto incoming = everyOther(volumes(n, "other"));
    const sc::PackedTexts packed(incoming);
    for (auto _ : state) sc::SetVolumes(service, packed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_SetVolumesBatch)->Arg(10)->Arg(1000)->Arg(100000);

void BM_SetPortSingle(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Ports = portEntries(n, 80);
    const auto replacements = portEntries(n, 81);
    int i = 0;
    for (auto _ : state) {
        service.SetPort(replacements[i]);
        i = (i + 7) % n;
    }
}
BENCHMARK(BM_SetPortSingle)->Arg(10)->Arg(1000)->Arg(100000);

void BM_SetPortsBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Ports = portEntries(n, 80);
    const auto incoming = everyOther(portEntries(n, 81));
    const sc::PortEntries packed(incoming);
    for (auto _ : state) sc::SetPorts(service, packed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_SetPortsBatch)->Arg(10)->Arg(1000)->Arg(100000);

void BM_SetPortsRepeated(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Ports = portEntries(n, 80);
    const auto incoming = everyOther(portEntries(n, 81));
    for (auto _ : state) {
        for (const sc::Port& port : incoming) service.SetPort(port);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_SetPortsRepeated)->Arg(10)->Arg(1000);

// Existing wins: no incoming key is new, the common case of a repeated merge.
void BM_AddPortsBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sc::Service service;
    service.Ports = portEntries(n, 80);
    const auto incoming = everyOther(portEntries(n, 81));
    const sc::PortEntries packed(incoming);
    for (auto _ : state) sc::AddPorts(service, packed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n + incoming.size()));
}
BENCHMARK(BM_AddPortsBatch)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
