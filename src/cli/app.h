#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/json_value.h"
#include "platform/stream.h"
#include "system/credential_store.h"
#include "system/envelope.h"
#include "system/environment.h"
#include "system/failure.h"
#include "system/flags.h"
#include "system/request.h"

// The command line: what every command shares. Its handlers (see the command
// table) touch only these three streams, the credential store and the
// exchange that carries service calls, and write results and failures through
// this class. `env` is the environment of the run, read once.
class App {
 public:
  App(platform::InStream& in, platform::OutStream& out, platform::OutStream& err, CredentialStore& store,
      const platform::HttpExchange& exchange, Environment env = processEnvironment())
      : stdin_(in), stdout_(out), stderr_(err), store_(store), exchange_(exchange), env_(std::move(env)) {}

  // Parses the arguments and runs what they say: `run(parse(args))`.
  int run(const std::vector<std::string>& args);
  // Runs a command line parsed already; a failure to parse is the run's
  // error line.
  int run(const Result<CommandLine>& line);

  platform::InStream& in() { return stdin_; }
  platform::OutStream& out() { return stdout_; }
  platform::OutStream& err() { return stderr_; }
  CredentialStore& store() { return store_; }
  const platform::HttpExchange& exchange() const { return exchange_; }
  const Environment& env() const { return env_; }

  // Output (result, error line, failed writes). An operation's answer is
  // written whole: its result, or its failure, and after an incomplete result
  // the failure of a partial one; it brings the credential it is redacted of.
  int result(platform::json::Value data, std::optional<platform::json::Value> meta, Format format);
  int result(Response&& answer, Format format);
  int error(const Failure& failure, const std::optional<platform::json::Value>& meta = std::nullopt);
  int finishIo(bool written);
  // A command that holds a credential outside the pipeline (auth login reads
  // its own) names it here: all the run prints after is redacted of it.
  void redactFromNowOn(const std::string& credential) { credential_ = credential; }

 private:
  // Each writes an envelope and returns the exit code.
  int writeResult(Envelope shown, Format format);
  // The rows of a result in a format other than JSON; false when a write failed.
  bool writeRows(const Envelope& shown, Format format);
  int writeError(const Envelope& failure);

  platform::InStream& stdin_;
  platform::OutStream& stdout_;
  platform::OutStream& stderr_;
  CredentialStore& store_;
  const platform::HttpExchange& exchange_;
  const Environment env_;
  std::string credential_;
};
