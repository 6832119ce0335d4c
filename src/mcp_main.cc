#include <unistd.h>

#include <csignal>
#include <utility>

#include "mcp/server_flags.h"
#include "mcp/stdio_loop.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/stream.h"
#include "system/catalog.h"
#include "system/credential_store.h"
#include "system/envelope.h"

namespace {

// The one line a refused start writes to standard error.
int refuse(platform::OutStream& err, const Failure& failure) {
  Envelope shown = failureEnvelope(failure, std::nullopt, "", platform::json::Style::CompactHtml);
  err.write(errorLine(shown) + "\n");
  return shown.exit;
}

}  // namespace

int main(int argc, char** argv) {
  // A host that goes away must show as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit must show as a result file that could not be kept, not
  // end the server.
  std::signal(SIGXFSZ, SIG_IGN);
  platform::FdOutStream out(STDOUT_FILENO);
  platform::FdOutStream err(STDERR_FILENO);
  if (MaybeFailure broken = catalogFailure()) return refuse(err, *broken);
  Result<ServerFlags> flags = parseServerFlags(std::vector<std::string>(argv + 1, argv + argc));
  if (!flags.ok()) return refuse(err, flags.failure());
  if (flags.value().help) return err.write(serverUsage()) ? 0 : refuse(err, fail(Code::OutputError, "输出写入失败"));
  if (flags.value().version) {
    return out.write(serverVersionLine()) ? 0 : refuse(err, fail(Code::OutputError, "输出写入失败"));
  }
  for (const std::string& notice : flags.value().notices) err.write(notice + "\n");
  // Calls run side by side: each answer and each log line is written whole.
  platform::LockedOutStream answers(out);
  platform::LockedOutStream log(err);
  SecretToolStore store;
  platform::NetworkExchange network;
  PipelineRunner runner(std::move(flags.value().callOptions), processEnvironment(), log, store, network);
  McpServer server(flags.value().scope, runner, answers, log, std::move(flags.value().budget));
  // A Ctrl-C at the host's terminal reaches the server too, but its calls are
  // cancelled one by one by their client and it ends with its input, so an
  // interrupt ends nothing here.
  platform::InterruptWatcher interruptsEndNothing;
  serveStdio(server, STDIN_FILENO, flags.value().maxConcurrentCalls);
  return 0;
}
