/*
 * Reads the program's environment variables once into an `Environment`, mapping each unset
 * variable to an empty string.
 */
#include "system/environment.h"

#include <cstdlib>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to "" both come back empty, so callers cannot tell them apart.
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Environment processEnvironment() {
  Environment env;
  env.apiKey = variable("VELMORA_API_KEY");
  env.accessToken = variable("VELMORA_ACCESS_TOKEN");
  env.apiUrl = variable("VELMORA_API_URL");
  env.tenant = variable("VELMORA_TENANT");
  env.configDir = variable("VELMORA_CONFIG_DIR");
  env.xdgConfigHome = variable("XDG_CONFIG_HOME");
  env.home = variable("HOME");
  env.debug = variable("VELMORA_DEBUG");
  return env;
}
