#pragma once

#include <string>

// The environment variables the program reads, read once per run. An empty
// value counts as unset.
struct Environment {
  std::string apiKey;         // VELMORA_API_KEY
  std::string accessToken;    // VELMORA_ACCESS_TOKEN
  std::string apiUrl;         // VELMORA_API_URL
  std::string tenant;         // VELMORA_TENANT
  std::string configDir;      // VELMORA_CONFIG_DIR
  std::string xdgConfigHome;  // XDG_CONFIG_HOME
  std::string home;           // HOME
  std::string debug;          // VELMORA_DEBUG
};

Environment processEnvironment();
