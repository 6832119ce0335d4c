// Throughput of the strict reader and the compact writer on a service answer
// of the size the client accepts at most: a 20 MiB record list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace {

constexpr std::size_t kRecords = 10'000;
constexpr std::size_t kTargetBytes = 20 << 20;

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

// About 10,000 records of about 2 KiB each, filling 20 MiB.
const std::string& document() {
  static const std::string text = [] {
    const std::size_t fixed = record(0, 0).size();
    const std::size_t repeats = (kTargetBytes / kRecords - fixed) / kText.size() + 1;
    std::string doc = "{\"code\":0,\"success\":true,\"message\":\"ok\",\"data\":{\"rows\":[";
    for (std::size_t i = 0; i < kRecords; ++i) {
      if (i > 0) doc += ',';
      doc += record(i, repeats);
    }
    doc += "],\"nextCursor\":null,\"total\":10000}}";
    return doc;
  }();
  return text;
}

void Decode(benchmark::State& state) {
  const std::string& text = document();
  platform::json::ReadError err;
  for (auto _ : state) {
    platform::json::Value value;
    if (!platform::json::decode(text, value, &err)) {
      state.SkipWithError("document does not decode");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The service answer path: the read body is handed over, and the values read
// point into it.
void DecodeTaken(benchmark::State& state) {
  const std::string& text = document();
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
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void WriteCompact(benchmark::State& state) {
  platform::json::Value value;
  platform::json::ReadError err;
  if (!platform::json::decode(document(), value, &err)) std::abort();
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = platform::json::write(value, platform::json::Style::Compact);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(written));
}

BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(DecodeTaken)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
