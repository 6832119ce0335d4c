#include <unistd.h>

#include "cli/app.h"

int main(int argc, char** argv) {
  FdInStream in(STDIN_FILENO);
  FdOutStream out(STDOUT_FILENO);
  FdOutStream err(STDERR_FILENO);
  SecretToolStore store;
  App app(in, out, err, store);
  return app.run(std::vector<std::string>(argv + 1, argv + argc));
}
