#include "cli/app.h"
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

int App::runOperation(const Operation* operation, const Options& options, const Cancellation& cancel) {
  if (operation == nullptr) return error(fail(Code::UnsupportedOperation, "命令不存在；请使用velmora help"));
  if (!operation->enabled) {
    Response refusal = unavailable(*operation);
    return error(*refusal.failure, refusal.meta);
  }
  InputStep input = [&] { return assembleInput(options, *operation, stdin_); };
  Result<PreparedCall> call = prepareCall(*operation, controlsOf(options), input, {options, env_, stderr_, cancel, store_});
  if (!call.ok()) return error(call.failure());
  // Shown before the call, so that it can be repeated with the same key.
  if (call.value().key.generated) stderr_.write("Idempotency-Key: " + call.value().key.key + "\n");
  PageMeter meter(stderr_, call.value().all);
  Response answer = perform(call.value(), meter.progress());
  meter.erase();
  return result(std::move(answer), options.output);
}
