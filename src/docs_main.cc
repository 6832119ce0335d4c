// Writes the man pages and the shell completions, made from the compiled-in
// catalog and the flag table, into the directory given; run by the build.
#include <fstream>
#include <iostream>

#include "docs/completion.h"
#include "docs/manual.h"
#include "docs/server_manual.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "velmora_docs: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora_docs <directory> <date>\n";
    return 2;
  }
  std::string dir = argv[1];
  bool ok = writeFile(dir + "/velmora.1", manualPage(argv[2])) &&
            writeFile(dir + "/velmora-mcp.1", serverManualPage(argv[2])) &&
            writeFile(dir + "/velmora.bash", bashCompletion()) &&
            writeFile(dir + "/_velmora", zshCompletion()) &&
            writeFile(dir + "/velmora.fish", fishCompletion());
  return ok ? 0 : 1;
}
