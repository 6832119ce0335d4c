#include "cli/app.h"
#include "cli/handlers.h"
#include "cli/page_meter.h"
#include "system/catalog.h"
#include "system/input.h"
#include "system/pipeline.h"

namespace {

RunControls controlsOf(const Options& options) {
  return {options.given(Flag::Yes), options.given(Flag::DryRun), options.given(Flag::All),
          options.value(Flag::IdempotencyKey)};
}

}  // namespace

int api(const CommandContext& call) {
  if (call.words.size() != 2) return call.app.error(fail(Code::InvalidArgument, "api只接受注册operationId"));
  return runOperation(call, findOperation(call.words[1]));
}

int runOperation(const CommandContext& call, const Operation* operation) {
  App& app = call.app;
  const Options& options = call.options;
  if (operation == nullptr) return app.error(fail(Code::UnsupportedOperation, "命令不存在；请使用velmora help"));
  if (!operation->enabled) {
    Response refusal = unavailable(*operation);
    return app.error(*refusal.failure, refusal.meta);
  }
  InputStep input = [&] { return assembleInput(options, *operation, app.in()); };
  Result<PreparedCall> prepared =
      prepareCall(*operation, controlsOf(options), input, {options, app.env(), app.err(), call.cancel, app.store(), app.exchange()});
  if (!prepared.ok()) return app.error(prepared.failure());
  // Shown before the call, so that it can be repeated with the same key.
  if (prepared.value().key.generated) app.err().write("Idempotency-Key: " + prepared.value().key.key + "\n");
  // Every format is written from the answer's text as it came.
  prepared.value().dataAsText = true;
  PageMeter meter(app.err(), prepared.value().all);
  Response answer = perform(prepared.value(), meter.progress());
  meter.erase();
  return app.result(std::move(answer), options.output);
}
