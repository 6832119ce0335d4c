// Throughput of the strict reader and the compact writer on a record list of
// 19.5 MiB, the size of the service benchmark's large answer, and of the
// reader on a small one of a few KB, where the cost per document shows; and
// of the check-only reading and the writer from a checked text, which the
// command line's answers take instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/json_checked.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace {

constexpr std::size_t kAnswerBytes = 39 << 19;  // 19.5 MiB
constexpr std::size_t kSmallBytes = 8 << 10;
constexpr std::size_t kRecordBytes = 2 << 10;

// Mixed CJK, accented Latin and ASCII, as in real record values.
const std::string kText = "订单备注：客户要求周五前发货，Café „Zürich“ – 数量以实际为准。Ship before Friday; ";

std::string record(std::size_t i, std::size_t noteRepeats) {
  const std::string id = std::to_string(1'000'000'000'000'000'000ULL + i * 7919);
  std::string note;
  for (std::size_t n = 0; n < noteRepeats; ++n) note += kText;
  std::string r = "{\"id\":\"" + id + "\",\"tableId\":\"1876543210987654321\",";
  r += "\"createdAt\":\"2024-05-0" + std::to_string(i % 9 + 1) + "T08:30:00Z\",";
  r += "\"revision\":" + std::to_string(i % 17) + ",\"values\":{";
  r += "\"amount\":" + std::to_string(i % 100'000) + "." + std::to_string(10 + i % 90) + ",";
  r += "\"price\":\"12345678901234.50\",\"qty\":" + std::to_string(i % 50) + ",";
  r += std::string("\"active\":") + (i % 2 ? "true" : "false") + ",\"owner\":null,";
  r += "\"tags\":[\"紧急\",\"vip\",\"<b>&\"],";
  r += "\"address\":{\"city\":\"上海\",\"zip\":\"200000\",\"lat\":31.2304,\"lng\":121.4737},";
  r += "\"note\":\"" + note + "\\n\\t\\\"quoted\\\"\"}}";
  return r;
}

// Records of about 2 KiB each, as many as fit in `bytes` (at least one).
std::string build(std::size_t bytes) {
  const std::size_t repeats = (kRecordBytes - record(0, 0).size()) / kText.size() + 1;
  const std::string tail = "],\"nextCursor\":null}}";
  std::string doc = "{\"code\":0,\"success\":true,\"message\":\"ok\",\"data\":{\"rows\":[";
  for (std::size_t i = 0;; ++i) {
    const std::string next = record(i, repeats);
    if (i > 0 && doc.size() + 1 + next.size() + tail.size() > bytes) break;
    if (i > 0) doc += ',';
    doc += next;
  }
  return doc + tail;
}

const std::string& document(std::size_t bytes) {
  static std::map<std::size_t, std::string> built;
  auto [at, added] = built.try_emplace(bytes);
  if (added) at->second = build(bytes);
  return at->second;
}

// Bytes per second over the document, and its size as the label.
void describe(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  char label[32];
  if (size >= (1 << 20)) {
    std::snprintf(label, sizeof label, "%.1f MiB", static_cast<double>(size) / (1 << 20));
  } else {
    std::snprintf(label, sizeof label, "%.1f KiB", static_cast<double>(size) / (1 << 10));
  }
  state.SetLabel(label);
}

void Decode(benchmark::State& state, std::size_t bytes) {
  const std::string& text = document(bytes);
  platform::json::ReadError err;
  for (auto _ : state) {
    platform::json::Value value;
    if (!platform::json::decode(text, value, &err)) {
      state.SkipWithError("document does not decode");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  describe(state, text.size());
}

// The service answer path: the read body is handed over, and the values read
// point into it.
void DecodeTaken(benchmark::State& state) {
  const std::string& text = document(kAnswerBytes);
  platform::json::ReadError err;
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = text;
    platform::json::Value value;
    state.ResumeTiming();
    if (!platform::json::decode(std::move(body), value, &err)) {
      state.SkipWithError("document does not decode");
      return;
    }
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    value = platform::json::Value();
    state.ResumeTiming();
  }
  describe(state, text.size());
}

void WriteCompact(benchmark::State& state) {
  platform::json::Value value;
  platform::json::ReadError err;
  if (!platform::json::decode(document(kAnswerBytes), value, &err)) std::abort();
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = platform::json::write(value, platform::json::Style::Compact);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  describe(state, written);
}

// The check alone, and with the outline that a write from the text needs.
void Check(benchmark::State& state, std::size_t bytes) {
  const std::string& text = document(bytes);
  platform::json::ReadError err;
  for (auto _ : state) {
    if (!platform::json::check(text, &err)) {
      state.SkipWithError("document does not pass");
      return;
    }
  }
  describe(state, text.size());
}

void CheckOutlined(benchmark::State& state, std::size_t bytes) {
  const std::string& text = document(bytes);
  platform::json::ReadError err;
  for (auto _ : state) {
    platform::json::CheckedText checked;
    if (!platform::json::checkText(text, checked, {}, &err)) {
      state.SkipWithError("document does not pass");
      return;
    }
    benchmark::DoNotOptimize(checked);
  }
  describe(state, text.size());
}

// The compact writer from the checked text, as the command line writes an answer.
void WriteCheckedCompact(benchmark::State& state) {
  platform::json::CheckedText checked;
  platform::json::ReadError err;
  if (!platform::json::checkText(document(kAnswerBytes), checked, {}, &err)) std::abort();
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out;
    platform::json::write(platform::json::TextValue(checked), out, platform::json::Style::Compact);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  describe(state, written);
}

BENCHMARK_CAPTURE(Decode, answer, kAnswerBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(Decode, small, kSmallBytes)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(DecodeTaken)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(Check, answer, kAnswerBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(Check, small, kSmallBytes)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK_CAPTURE(CheckOutlined, answer, kAnswerBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(WriteCheckedCompact)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
