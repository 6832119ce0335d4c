#include <unistd.h>

#include <csignal>

#include "mcp/server_flags.h"
#include "mcp/stdio_loop.h"
#include "platform/stream.h"
#include "system/catalog.h"
#include "system/envelope.h"

namespace {

// The one line a refused start writes to standard error.
int refuse(OutStream& err, const Failure& failure) {
  err.write(errorLine(failure, std::nullopt, "") + "\n");
  return shownFailure(failure).exit;
}

}  // namespace

int main(int argc, char** argv) {
  // A host that goes away must show as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  FdOutStream out(STDOUT_FILENO);
  FdOutStream err(STDERR_FILENO);
  if (MaybeFailure broken = catalogFailure()) return refuse(err, *broken);
  Result<ServerFlags> flags = parseServerFlags(std::vector<std::string>(argv + 1, argv + argc));
  if (!flags.ok()) return refuse(err, flags.failure());
  if (flags.value().help) return err.write(serverUsage()) ? 0 : refuse(err, fail(Code::OutputError, "输出写入失败"));
  if (flags.value().version) {
    return out.write(serverVersionLine()) ? 0 : refuse(err, fail(Code::OutputError, "输出写入失败"));
  }
  for (const std::string& notice : flags.value().notices) err.write(notice + "\n");
  PipelineRunner runner(std::move(flags.value().callOptions), processEnvironment(), err);
  McpServer server(flags.value().scope, runner, out, err, flags.value().budget);
  serveStdio(server, STDIN_FILENO);
  return 0;
}
