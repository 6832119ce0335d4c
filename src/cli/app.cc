#include "cli/app.h"

#include <csignal>

#include "cli/commands.h"
#include "cli/usage.h"
#include "platform/text.h"
#include "system/catalog.h"
#include "system/settings.h"

int App::finishIO(bool written) {
  if (written) return 0;
  return error(fail(Code::OutputError, "输出写入失败"));
}

int App::error(const Failure& failure, const std::optional<json::Value>& meta) {
  return writeError(failureEnvelope(failure, meta, credential_, json::Style::CompactHtml));
}

int App::writeError(const Envelope& failure) {
  stderr_.write(errorLine(failure) + "\n");
  return failure.exit;
}

int App::version(Format format) {
  json::Value data = json::Value::object();
  data.set("version", json::Value::string(kVersion));
  return result(data, std::nullopt, format);
}

int App::dispatch(const Words& words, const Options& options, const Cancellation& cancel) {
  if (words.empty()) {
    if (options.present(Flag::Version)) return version(options.output);
    return finishIO(stdout_.write(usageText()));
  }
  const Command* command = findCommand(words);
  const bool helpFlag = options.present(Flag::Help) && (command == nullptr || !command->helpItself);
  if (helpFlag || command == nullptr || command->readsCatalog) {
    if (MaybeFailure broken = catalogFailure()) return error(*broken);
  }
  if (helpFlag) return help(words, options.given(Flag::Json));
  if (command != nullptr) return command->handler(*this, Invocation{words, options, cancel});
  const Operation* operation = findOperation(join(words, " "));
  if (operation == nullptr) return error(unknownCommand(words));
  return runOperation(operation, options, cancel);
}

int App::run(const std::vector<std::string>& args) {
  // A closed output pipe must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  InterruptWatcher watcher;
  // What escapes a command is a local failure; its own text is never shown.
  return guarded(
      [&] {
        Result<CommandLine> line = parse(args);
        if (!line.ok()) return error(line.failure());
        return dispatch(line.value().words, line.value().options, watcher.cancellation());
      },
      [&] { return error(plainError("unexpected exception")); });
}
