#pragma once

#include <string>

// A named service binding.
struct Profile {
  std::string BaseURL;
  std::string Tenant;
  std::string AuthType;  // "PAT", "SESSION", or empty for "PAT"
  std::string TeamID;
};
