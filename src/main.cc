/*
 * Runs App on the process's standard input, output and error with a SecretToolStore and network
 * exchange, returning its exit status.
 */
#include <unistd.h>

#include "cli/app.h"

int main(int argc, char** argv) {
  platform::FdInStream in(STDIN_FILENO);
  platform::FdOutStream out(STDOUT_FILENO);
  platform::FdOutStream err(STDERR_FILENO);
  SecretToolStore store;
  platform::NetworkExchange network;
  App app(in, out, err, store, network);
  return app.run(std::vector<std::string>(argv + 1, argv + argc));
}
