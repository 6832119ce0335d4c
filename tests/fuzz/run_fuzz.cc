// Runs the command spine on arbitrary argument lists: the input is split into
// arguments at NUL bytes. Only commands that stay inside the process are run
// (usage, version, doctor, help, schema, and every parse failure), so the
// fuzzer never reaches the network or the user's files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "platform/json_reader.h"

namespace {

std::vector<std::string> splitArguments(std::string_view input) {
  std::vector<std::string> args;
  if (input.empty()) return args;
  for (;;) {
    std::size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    input.remove_prefix(nul + 1);
  }
}

// Mirrors the order of dispatch: the help flag and the words "help" and
// "schema" lead to offline help; "version" and "doctor" only alone.
bool staysOffline(const Result<CommandLine>& line) {
  if (!line.ok()) return true;
  const Words& words = line.value().words;
  const Options& options = line.value().options;
  if (words.empty() || options.present(Flag::Help)) return true;
  const std::string& first = words[0];
  if (first == "help" || first == "schema") return true;
  return words.size() == 1 && (first == "version" || first == "doctor");
}

// Every line on standard error is one strict JSON value.
bool jsonLines(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    platform::json::Value line;
    platform::json::ReadError err;
    if (!platform::json::decode(text.substr(0, end), line, &err)) return false;
    text.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private, empty home: nothing the commands might look at is the user's.
  static char home[] = "/tmp/velmora-fuzz-XXXXXX";
  if (mkdtemp(home) == nullptr) std::abort();
  setenv("HOME", home, 1);
  for (const char* name : {"VELMORA_API_KEY", "VELMORA_ACCESS_TOKEN", "VELMORA_API_URL", "VELMORA_TENANT",
                           "VELMORA_CONFIG_DIR", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
    unsetenv(name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parsed once: the run takes the command line as parsed here.
  Result<CommandLine> line = parse(splitArguments(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!staysOffline(line)) return -1;  // keep such inputs out of the corpus
  platform::StringInStream in;
  platform::StringOutStream out;
  platform::StringOutStream err;
  SecretToolStore store;
  // Read once, after LLVMFuzzerInitialize made it: the same for every input.
  static const Environment env = processEnvironment();
  platform::NetworkExchange network;
  App app(in, out, err, store, network, env);
  int exit = app.run(line);
  if (exit < 0 || exit > 10 || (exit != 0 && err.text.empty()) || !jsonLines(err.text)) std::abort();
  return 0;
}
