#include "cli/app.h"

#include <csignal>

#include "cli/commands.h"
#include "cli/handlers.h"
#include "cli/usage.h"
#include "platform/text.h"
#include "system/catalog.h"
#include "system/envelope.h"

int App::finishIo(bool written) {
  if (written) return 0;
  return error(fail(Code::OutputError, "输出写入失败"));
}

int App::error(const Failure& failure, const std::optional<platform::json::Value>& meta) {
  return writeError(failureEnvelope(failure, meta, credential_, platform::json::Style::CompactHtml));
}

int App::writeError(const Envelope& failure) {
  stderr_.write(errorLine(failure) + "\n");
  return failure.exit;
}

namespace {

// The row of the command table the words name runs its handler; words no row
// names are a catalog operation's.
int dispatch(const CommandContext& call) {
  App& app = call.app;
  if (call.words.empty()) {
    if (call.options.present(Flag::Version)) return version(call);
    return app.finishIo(app.out().write(usageText()));
  }
  const Command* command = findCommand(call.words);
  const bool helpFlag = call.options.present(Flag::Help) && (command == nullptr || !command->helpItself);
  if (helpFlag || command == nullptr || command->readsCatalog) {
    if (MaybeFailure broken = catalogFailure()) return app.error(*broken);
  }
  if (helpFlag) return helpOn(app, call.words, call.options.given(Flag::Json));
  if (command != nullptr) return command->handler(call);
  const Operation* operation = findOperation(platform::join(call.words, " "));
  if (operation == nullptr) return app.error(unknownCommand(call.words));
  return runOperation(call, operation);
}

}  // namespace

int App::run(const std::vector<std::string>& args) {
  // What escapes a command is a local failure; its own text is never shown.
  return guarded([&] { return run(parse(args)); }, [&] { return error(plainError("unexpected exception")); });
}

int App::run(const Result<CommandLine>& line) {
  // A closed output pipe must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return guarded(
      [&] {
        if (!line.ok()) return error(line.failure());
        platform::InterruptWatcher watcher;
        return dispatch(CommandContext{*this, line.value().words, line.value().options, watcher.cancellation()});
      },
      [&] { return error(plainError("unexpected exception")); });
}
