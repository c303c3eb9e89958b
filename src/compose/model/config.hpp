#pragma once
// The compose document records. Each record declares its fields once, in
// `fields()`: YAML key, member and whether an empty value is left out of the
// output. The generic reader and writer walk these tables; the order of a
// table is the output order. The merges live in merge.hpp.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/model/compact_text.hpp"
#include "compose/model/format.hpp"
#include "compose/model/keyed_entries.hpp"
#include "compose/model/kept.hpp"
#include "compose/model/named_entries.hpp"
#include "compose/model/packed_texts.hpp"

namespace stacksew::compose {

// A record reference; null is a state of its own ("name: null").
template <class T>
using Ref = std::unique_ptr<T>;
// Lists and maps are absent (std::nullopt: key missing or null) or present, maybe empty.
using TextList = OptionalTexts<PackedTexts>;
template <class T>
using RefList = std::optional<std::vector<Ref<T>>>;
template <class T>
using RefMap = std::optional<std::map<std::string, Ref<T>>>;

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    bool omitEmpty;
    format::Family family;     // how the key merges, from its row of the format table
    format::EntryKey entry;    // what identifies an entry of a keyed list
    format::Id id;             // the row itself, for the few rules of one key
};

using format::Id;

// A field's key is its row's in the format table.
template <class Record, class Member>
consteval Field<Record, Member> field(format::Id id, Member Record::*member, bool omitEmpty = true) {
    return {format::Name(id), member, omitEmpty, format::Row(id).family, format::Row(id).entry, id};
}
inline constexpr bool always = false;

// Whether `key` is the key of one of R's fields.
template <class R>
bool IsFieldKey(std::string_view key) {
    return std::apply([&](const auto&... fields) { return ((fields.key == key) || ...); }, R::fields());
}

// One published-port entry, kept as the document wrote it.
struct Port {
    std::string value;

    // The host address of the entry ("" when it names none or does not match the port pattern).
    std::string getSrcIP() const;
    // The host port ("" when the entry does not match the port pattern).
    std::string getSrcPort() const;
    bool existsSrcIP() const;
    // The published source: "address:port", or the port alone.
    std::string getSrc() const;

    bool operator==(const Port&) const = default;
};

// The entries of a ports list, packed like any text list; a type of its own
// so that reading and errors speak of ports. A text list becomes one only
// when asked to.
class PortEntries : public PackedTexts {
public:
    PortEntries() = default;
    explicit PortEntries(PackedTexts texts) : PackedTexts(std::move(texts)) {}
    explicit PortEntries(const std::vector<Port>& ports);
};
bool operator==(const PortEntries& list, const std::vector<Port>& ports);
using PortList = OptionalTexts<PortEntries>;
// ports in either form (keyed_entries.hpp).
using KeyedPorts = KeyedEntries<PortEntries>;
// volumes and secrets in either form.
using KeyedTexts = KeyedEntries<PackedTexts>;
static_assert(sizeof(KeyedPorts) == sizeof(void*) && sizeof(KeyedTexts) == sizeof(void*));

// Whether a field's type holds one scalar: a text, a flag or a number.
template <class T>
inline constexpr bool kScalarField =
    std::is_same_v<T, CompactText> || std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t>;

// Whether a field's type holds the other forms of its key itself, so that
// nothing of the key is kept in the record's kept keys.
template <class T>
inline constexpr bool kHoldsOtherForms =
    std::is_same_v<T, NamedEntries> || std::is_same_v<T, KeyedPorts> || std::is_same_v<T, KeyedTexts>;

struct ServiceDependsOn {
    CompactText Condition;
    CompactText Restart;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Dependency;
    static constexpr auto fields() {
        return std::tuple{field(Id::DependencyCondition, &ServiceDependsOn::Condition),
                          field(Id::DependencyRestart, &ServiceDependsOn::Restart)};
    }
};

// Both YAML forms of depends_on (a list of names, or a map of entries) are held
// in `DependsOn`; `Slice` keeps the names of a list form as read.
struct DependsOnContainer {
    TextList Slice;
    RefMap<ServiceDependsOn> DependsOn;
};

struct ServiceDeployResourcesLimits {
    CompactText CPUs;
    CompactText Memory;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Limits;
    static constexpr auto fields() {
        return std::tuple{field(Id::LimitsCPUs, &ServiceDeployResourcesLimits::CPUs),
                          field(Id::LimitsMemory, &ServiceDeployResourcesLimits::Memory)};
    }
};

struct ServiceDeployResources {
    Ref<ServiceDeployResourcesLimits> Limits;
    Ref<ServiceDeployResourcesLimits> Reservations;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Resources;
    static constexpr auto fields() {
        return std::tuple{field(Id::ResourcesLimits, &ServiceDeployResources::Limits),
                          field(Id::ResourcesReservations, &ServiceDeployResources::Reservations)};
    }
};

struct ServiceDeploy {
    Ref<ServiceDeployResources> Resources;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Deploy;
    static constexpr auto fields() { return std::tuple{field(Id::DeployResources, &ServiceDeploy::Resources, always)}; }
};

struct ServiceULimitsNoFile {
    std::uint32_t Hard = 0;
    std::uint32_t Soft = 0;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::NoFile;
    static constexpr auto fields() {
        return std::tuple{field(Id::NoFileHard, &ServiceULimitsNoFile::Hard, always),
                          field(Id::NoFileSoft, &ServiceULimitsNoFile::Soft, always)};
    }
};

struct ServiceULimits {
    std::uint32_t NProc = 0;
    Ref<ServiceULimitsNoFile> NoFile;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::ULimits;
    static constexpr auto fields() {
        return std::tuple{field(Id::ULimitsNProc, &ServiceULimits::NProc), field(Id::ULimitsNoFile, &ServiceULimits::NoFile)};
    }
};

struct ServiceNetwork {
    TextList Aliases;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Attachment;
    static constexpr auto fields() { return std::tuple{field(Id::AttachmentAliases, &ServiceNetwork::Aliases)}; }
};

struct Service {
    TextList Command;
    TextList CapabilitiesAdd;
    TextList CapabilitiesDrop;
    Ref<compose::DependsOnContainer> DependsOnContainer;
    Ref<ServiceDeploy> Deploy;
    NamedEntries Environments;
    NamedEntries ExtraHosts;
    CompactText Image;
    NamedEntries Labels;
    RefMap<ServiceNetwork> Networks;
    KeyedPorts Ports;
    KeyedTexts Secrets;
    Ref<ServiceULimits> ULimits;
    KeyedTexts Volumes;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Service;
    static constexpr auto fields() {
        return std::tuple{field(Id::ServiceCommand, &Service::Command),
                          field(Id::ServiceCapAdd, &Service::CapabilitiesAdd),
                          field(Id::ServiceCapDrop, &Service::CapabilitiesDrop),
                          field(Id::ServiceDependsOn, &Service::DependsOnContainer),
                          field(Id::ServiceDeploy, &Service::Deploy),
                          field(Id::ServiceEnvironment, &Service::Environments),
                          field(Id::ServiceExtraHosts, &Service::ExtraHosts),
                          field(Id::ServiceImage, &Service::Image),
                          field(Id::ServiceLabels, &Service::Labels),
                          field(Id::ServiceNetworks, &Service::Networks),
                          field(Id::ServicePorts, &Service::Ports),
                          field(Id::ServiceSecrets, &Service::Secrets),
                          field(Id::ServiceULimits, &Service::ULimits),
                          field(Id::ServiceVolumes, &Service::Volumes)};
    }

    // Keyed list entries: environment and labels by name, ports by published
    // source, volumes by destination. Set removes every entry of the key and
    // appends the new one; Remove keeps every other entry in order.
    bool ExistsEnvironment(std::string_view name) const;
    bool ExistsLabel(std::string_view name) const;
    bool ExistsDestinationVolume(std::string_view destination) const;
    void RemoveEnvironment(std::string_view name);
    void RemoveLabel(std::string_view name);
    void RemovePortBySrc(std::string_view src);
    void RemoveVolume(std::string_view destination);
    void SetEnvironment(std::string_view name, std::string_view value);
    void SetLabel(std::string_view name, std::string_view value);
    void SetPort(const Port& port);
    void SetVolume(std::string_view source, std::string_view destination, std::string_view mode);
};

struct NetworkIPAMConfig {
    CompactText Subnet;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::IpamPool;
    static constexpr auto fields() { return std::tuple{field(Id::IpamPoolSubnet, &NetworkIPAMConfig::Subnet)}; }
};

struct NetworkIPAM {
    RefList<NetworkIPAMConfig> Configs;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Ipam;
    static constexpr auto fields() { return std::tuple{field(Id::IpamConfig, &NetworkIPAM::Configs)}; }
};

struct Network {
    bool External = false;
    CompactText Driver;
    Ref<NetworkIPAM> IPAM;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Network;
    static constexpr auto fields() {
        return std::tuple{field(Id::NetworkExternal, &Network::External), field(Id::NetworkDriver, &Network::Driver),
                          field(Id::NetworkIpam, &Network::IPAM)};
    }
};

struct Secret {
    CompactText File;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Secret;
    static constexpr auto fields() { return std::tuple{field(Id::SecretFile, &Secret::File)}; }
};

struct Volume {
    bool External = false;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Volume;
    static constexpr auto fields() { return std::tuple{field(Id::VolumeExternal, &Volume::External)}; }
};

struct Config {
    RefMap<Network> Networks;
    RefMap<Secret> Secrets;
    RefMap<Service> Services;
    CompactText Version;
    RefMap<Volume> Volumes;
    KeptKeys Kept{};  // -k: the keys and values that the fields cannot hold

    static constexpr format::Scope scope = format::Scope::Top;
    static constexpr auto fields() {
        return std::tuple{field(Id::TopNetworks, &Config::Networks), field(Id::TopSecrets, &Config::Secrets),
                          field(Id::TopServices, &Config::Services), field(Id::TopVersion, &Config::Version),
                          field(Id::TopVolumes, &Config::Volumes)};
    }

    bool ExistsNetwork(const std::string& name) const;
    bool ExistsSecret(const std::string& name) const;
    bool ExistsService(const std::string& name) const;
    bool ExistsVolume(const std::string& name) const;
};

// A document with its four sections present and empty and no version.
std::unique_ptr<Config> NewConfig();
// A network attachment with a present, empty alias list.
std::unique_ptr<ServiceNetwork> NewServiceNetwork();

}  // namespace stacksew::compose
