#pragma once

#include <chrono>

// Build settings of this program, each kept in this one place.

// The version reported by `version` and `doctor`, sent to the service and
// required of the Skill manifest: the project version the build passes in.
inline constexpr const char* kVersion = VELMORA_VERSION;

// The vendor prefix of personal access keys; the key check and the redaction
// of error lines both use it.
inline constexpr const char* kKeyPrefix = "vel_";

// The built-in service address, in normalised form. Its host is the local
// machine, so the plain-HTTP default never carries a credential elsewhere.
inline constexpr const char* kDefaultBaseUrl = "http://localhost:43742/api";

inline constexpr const char* kDefaultTenant = "velmora";

// How long one call of the credential store's program may take before it is
// killed; the configuration lock's wait is measured from it.
inline constexpr std::chrono::seconds kStoreDeadline{15};
