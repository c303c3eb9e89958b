#pragma once
// The compose format as this program knows it: one row per key path, naming
// the key's family (how its value is gathered and merged), the scope its
// value opens (the scope of a record's keys, or of each definition's), what
// identifies an entry of a keyed list, and whether the supported subset
// models the key as a record field.
//
// Each key is declared here once. The records' field tables take their keys
// from the modelled rows (by `Id`, so that a row and its field cannot drift
// apart), and the kept-key merges take a key's family from its row. A key
// without a row is a plain value: two mappings merge key by key, anything
// else whole. The rows of one scope stand together; a record's modelled rows
// stand in its written order.
#include <cstdint>
#include <span>
#include <string_view>

namespace stacksew::compose::format {

// Where a mapping's keys stand.
enum class Scope : std::uint8_t {
    Top,         // the document
    Service,     // services.NAME
    Build,       // services.NAME.build
    Deploy,      // services.NAME.deploy
    Resources,   // services.NAME.deploy.resources
    Limits,      // services.NAME.deploy.resources.limits and .reservations
    ULimits,     // services.NAME.ulimits
    NoFile,      // services.NAME.ulimits.nofile
    Attachment,  // services.NAME.networks.NAME
    Dependency,  // services.NAME.depends_on.NAME
    Network,     // networks.NAME
    Ipam,        // networks.NAME.ipam
    IpamPool,    // networks.NAME.ipam.config[]
    Volume,      // volumes.NAME
    Secret,      // secrets.NAME
    Config,      // configs.NAME
    Plain,       // anywhere else
};

enum class Family : std::uint8_t {
    Scalar,       // one value, replaced whole (image, driver, version)
    Record,       // a mapping of known keys, merged key by key (deploy, ulimits)
    Definitions,  // a mapping of named records (services, a service's networks, depends_on)
    NameKeyed,    // entries by name, as a `KEY=value` list or a mapping (environment, labels)
    KeyedList,    // a list whose entries are identified by a key of their own (ports, volumes)
    SetLike,      // entries gathered once, compared as text or by their entry key; a single value is a one-entry list
    Logging,      // merged key by key while both name the same driver, else replaced whole
    Build,        // a text counts as {context: text}
    Whole,        // one whole value, never merged key by key (extends)
    Fixed,        // set by the first definition and never changed by a merge (a network's driver)
};

// What identifies an entry of a keyed list.
enum class EntryKey : std::uint8_t {
    None,
    PublishedPort,  // ports: the published host endpoint, `[address:]port`
    Target,         // volumes: the mount's destination
    ContainerPath,  // devices: the path inside the container
    Source,         // secrets, configs: the definition the entry names
    Path,           // env_file, include: the file
    Subnet,         // ipam.config: the subnet
};

// The modelled rows, by which the records name their fields.
enum class Id : std::uint8_t {
    None,
    TopNetworks, TopSecrets, TopServices, TopVersion, TopVolumes,
    ServiceCommand, ServiceCapAdd, ServiceCapDrop, ServiceDependsOn, ServiceDeploy, ServiceEnvironment,
    ServiceExtraHosts, ServiceImage, ServiceLabels, ServiceNetworks, ServicePorts, ServiceSecrets,
    ServiceULimits, ServiceVolumes,
    DeployResources,
    ResourcesLimits, ResourcesReservations,
    LimitsCPUs, LimitsMemory,
    ULimitsNProc, ULimitsNoFile,
    NoFileHard, NoFileSoft,
    AttachmentAliases,
    DependencyCondition, DependencyRestart,
    NetworkExternal, NetworkDriver, NetworkIpam,
    IpamConfig,
    IpamPoolSubnet,
    SecretFile,
    VolumeExternal,
};

struct Key {
    Id id;  // None for a key outside the supported subset
    Scope scope;
    std::string_view name;
    Family family;
    Scope child = Scope::Plain;
    EntryKey entry = EntryKey::None;

    constexpr bool modelled() const { return id != Id::None; }
};

// clang-format off
inline constexpr Key kKeys[] = {
    {Id::TopNetworks,  Scope::Top, "networks", Family::Definitions, Scope::Network},
    {Id::TopSecrets,   Scope::Top, "secrets",  Family::Definitions, Scope::Secret},
    {Id::TopServices,  Scope::Top, "services", Family::Definitions, Scope::Service},
    {Id::TopVersion,   Scope::Top, "version",  Family::Scalar},
    {Id::TopVolumes,   Scope::Top, "volumes",  Family::Definitions, Scope::Volume},
    {Id::None,         Scope::Top, "configs",  Family::Definitions, Scope::Config},
    {Id::None,         Scope::Top, "include",  Family::SetLike, Scope::Plain, EntryKey::Path},

    {Id::ServiceCommand,     Scope::Service, "command",     Family::Whole},
    {Id::ServiceCapAdd,      Scope::Service, "cap_add",     Family::SetLike},
    {Id::ServiceCapDrop,     Scope::Service, "cap_drop",    Family::SetLike},
    {Id::ServiceDependsOn,   Scope::Service, "depends_on",  Family::Definitions, Scope::Dependency},
    {Id::ServiceDeploy,      Scope::Service, "deploy",      Family::Record,      Scope::Deploy},
    {Id::ServiceEnvironment, Scope::Service, "environment", Family::NameKeyed},
    {Id::ServiceExtraHosts,  Scope::Service, "extra_hosts", Family::SetLike},
    {Id::ServiceImage,       Scope::Service, "image",       Family::Scalar},
    {Id::ServiceLabels,      Scope::Service, "labels",      Family::NameKeyed},
    {Id::ServiceNetworks,    Scope::Service, "networks",    Family::Definitions, Scope::Attachment},
    {Id::ServicePorts,       Scope::Service, "ports",       Family::KeyedList,   Scope::Plain, EntryKey::PublishedPort},
    {Id::ServiceSecrets,     Scope::Service, "secrets",     Family::KeyedList,   Scope::Plain, EntryKey::Source},
    {Id::ServiceULimits,     Scope::Service, "ulimits",     Family::Record,      Scope::ULimits},
    {Id::ServiceVolumes,     Scope::Service, "volumes",     Family::KeyedList,   Scope::Plain, EntryKey::Target},
    {Id::None, Scope::Service, "annotations",        Family::NameKeyed},
    {Id::None, Scope::Service, "build",              Family::Build,     Scope::Build},
    {Id::None, Scope::Service, "configs",            Family::KeyedList, Scope::Plain, EntryKey::Source},
    {Id::None, Scope::Service, "device_cgroup_rules",Family::SetLike},
    {Id::None, Scope::Service, "devices",            Family::KeyedList, Scope::Plain, EntryKey::ContainerPath},
    {Id::None, Scope::Service, "dns",                Family::SetLike},
    {Id::None, Scope::Service, "dns_opt",            Family::SetLike},
    {Id::None, Scope::Service, "dns_search",         Family::SetLike},
    {Id::None, Scope::Service, "env_file",           Family::KeyedList, Scope::Plain, EntryKey::Path},
    {Id::None, Scope::Service, "expose",             Family::SetLike},
    {Id::None, Scope::Service, "extends",            Family::Whole},
    {Id::None, Scope::Service, "external_links",     Family::SetLike},
    {Id::None, Scope::Service, "group_add",          Family::SetLike},
    {Id::None, Scope::Service, "links",              Family::SetLike},
    {Id::None, Scope::Service, "logging",            Family::Logging},
    {Id::None, Scope::Service, "profiles",           Family::SetLike},
    {Id::None, Scope::Service, "security_opt",       Family::SetLike},
    {Id::None, Scope::Service, "sysctls",            Family::NameKeyed},
    {Id::None, Scope::Service, "tmpfs",              Family::SetLike},
    {Id::None, Scope::Service, "volumes_from",       Family::SetLike},

    {Id::None, Scope::Build, "args",   Family::NameKeyed},
    {Id::None, Scope::Build, "labels", Family::NameKeyed},

    {Id::DeployResources, Scope::Deploy, "resources", Family::Record, Scope::Resources},
    {Id::None,            Scope::Deploy, "labels",    Family::NameKeyed},

    {Id::ResourcesLimits,       Scope::Resources, "limits",       Family::Record, Scope::Limits},
    {Id::ResourcesReservations, Scope::Resources, "reservations", Family::Record, Scope::Limits},

    {Id::LimitsCPUs,   Scope::Limits, "cpus",   Family::Scalar},
    {Id::LimitsMemory, Scope::Limits, "memory", Family::Scalar},

    {Id::ULimitsNProc,  Scope::ULimits, "nproc",  Family::Scalar},
    {Id::ULimitsNoFile, Scope::ULimits, "nofile", Family::Record, Scope::NoFile},

    {Id::NoFileHard, Scope::NoFile, "hard", Family::Scalar},
    {Id::NoFileSoft, Scope::NoFile, "soft", Family::Scalar},

    {Id::AttachmentAliases, Scope::Attachment, "aliases", Family::SetLike},

    {Id::DependencyCondition, Scope::Dependency, "condition", Family::Scalar},
    {Id::DependencyRestart,   Scope::Dependency, "restart",   Family::Scalar},

    {Id::NetworkExternal, Scope::Network, "external", Family::Fixed},
    {Id::NetworkDriver,   Scope::Network, "driver",   Family::Fixed},
    {Id::NetworkIpam,     Scope::Network, "ipam",     Family::Record, Scope::Ipam},
    {Id::None,            Scope::Network, "labels",   Family::NameKeyed},

    {Id::IpamConfig, Scope::Ipam, "config", Family::KeyedList, Scope::IpamPool, EntryKey::Subnet},

    {Id::IpamPoolSubnet, Scope::IpamPool, "subnet", Family::Scalar},

    {Id::SecretFile, Scope::Secret, "file",   Family::Scalar},
    {Id::None,       Scope::Secret, "labels", Family::NameKeyed},

    {Id::VolumeExternal, Scope::Volume, "external", Family::Scalar},
    {Id::None,           Scope::Volume, "labels",   Family::NameKeyed},

    {Id::None, Scope::Config, "labels", Family::NameKeyed},
};
// clang-format on

inline constexpr std::span<const Key> Keys() { return kKeys; }

// The row of `name` under `scope`, or null.
constexpr const Key* Find(Scope scope, std::string_view name) {
    for (const Key& key : kKeys) {
        if (key.scope == scope && key.name == name) return &key;
    }
    return nullptr;
}

// The row of a modelled key.
consteval const Key& Row(Id id) {
    for (const Key& key : kKeys) {
        if (key.id == id) return key;
    }
    throw "a modelled key without a row";  // not a constant expression: stops the build
}

// Whether no merge changes `name` under `scope` once its record is in the
// result (a network's driver and external keep their first definition's value).
constexpr bool KeepsFirstValue(Scope scope, std::string_view name) {
    const Key* key = Find(scope, name);
    return key != nullptr && key->family == Family::Fixed;
}

// The YAML key of a modelled field.
consteval std::string_view Name(Id id) { return Row(id).name; }

}  // namespace stacksew::compose::format
