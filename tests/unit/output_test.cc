#include "cli/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/json_reader.h"
#include "system/redact.h"
#include "json_support.h"
#include "memory_store.h"

namespace {

std::string csvOf(const platform::json::Value& rows) {
  platform::StringOutStream out;
  EXPECT_TRUE(writeCsv(out, outputRows(rows)));
  return out.text;
}

std::string tableOf(const platform::json::Value& rows) {
  platform::StringOutStream out;
  EXPECT_TRUE(writeTable(out, outputRows(rows)));
  return out.text;
}

struct TextCase {
  std::string input;
  std::string want;
};

TEST(CsvSafe, FormulaStartsGainAnApostrophe) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"-3", "'-3"},
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"@x", "'@x"},
      {"\t@x", "'\t@x"},
      {"\rx", "'\rx"},
      {"\nx", "'\nx"},
      {"  =SUM(A1)", "'  =SUM(A1)"},
      {"\xEF\xBB\xBF+1", "'\xEF\xBB\xBF+1"},
      {" \xEF\xBB\xBF\t\r\n-1", "' \xEF\xBB\xBF\t\r\n-1"},
      {" 1", " 1"},
      {" ", " "},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"a=b", "a=b"},
      {"1-2", "1-2"},
      {"'=x", "'=x"},
      {"\xC2\xA0=1", "\xC2\xA0=1"},  // no-break space is not skipped
      {"\xEF\xBB+1", "\xEF\xBB+1"},  // a partial byte-order mark is not skipped
  };
  for (const TextCase& c : cases) EXPECT_EQ(csvSafe(c.input), c.want) << c.input;
}

TEST(TerminalSafe, ControlCharactersBecomeSpaces) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"a\nb\tc\x1b[31md\x7f" "e\r", "a b c [31md e "},
      {std::string("\0x\x1f", 3), " x "},
      {"\xC2\x85\xC2\x9B\xE4\xB8\xAD \xC3\xA9", "\xC2\x85\xC2\x9B\xE4\xB8\xAD \xC3\xA9"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(terminalSafe(c.input), c.want) << c.input;
}

TEST(OutputRows, ChoosesTheRowsList) {
  struct Case {
    std::string result;
    std::size_t rows;
    bool wholeResult;
  };
  const std::vector<Case> cases = {
      {R"({"rows":[1,2],"total":2})", 2, false},
      {R"({"rows":5})", 1, true},
      {R"({"rows":{"a":1}})", 1, true},
      {R"({"rows":null})", 1, true},
      {"[1,2,3]", 3, false},
      {"[]", 0, false},
      {"\"s\"", 1, true},
      {"null", 1, true},
  };
  for (const Case& c : cases) {
    platform::json::Value result = decoded(c.result);
    std::span<const platform::json::Value> rows = outputRows(result);
    EXPECT_EQ(rows.size(), c.rows) << c.result;
    if (c.wholeResult) {
      EXPECT_EQ(rows.data(), &result) << c.result;
    }
  }
}

struct GridCase {
  std::string name;
  std::string rows;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> cells;
};

TEST(Columns, FlattenAndUnion) {
  const std::vector<GridCase> cases = {
      {"record rows", R"([{"id":"1","values":{"name":"A","qty":2}},{"id":"2","extra":true}])",
       {"extra", "id", "values.name", "values.qty"},
       {{"", "1", "A", "2"}, {"true", "2", "", ""}}},
      {"values that is not an object", R"([{"values":[1,2]},{"values":"s"},{"values":null}])",
       {"values"},
       {{"[1,2]"}, {"s"}, {""}}},
      {"only one level is spread", R"([{"values":{"a":{"z":1,"b":"<"}}}])",
       {"values.a"},
       {{R"({"b":"\u003c","z":1})"}}},
      {"rows that are not objects", R"(["s",1.50,true,[1,"&"],null])",
       {"value"},
       {{"s"}, {"1.50"}, {"true"}, {R"([1,"\u0026"])"}, {""}}},
      {"objects and scalars mixed", R"([{"a":1},"x"])",
       {"a", "value"},
       {{"1", ""}, {"", "x"}}},
      {"names in byte order", R"([{"b":1,"B":2,"value":3,"values":{"c":4},"values_":5}])",
       {"B", "b", "value", "values.c", "values_"},
       {{"2", "1", "3", "4", "5"}}},
      {"empty values object adds no column", R"([{"values":{},"id":1}])",
       {"id"},
       {{"1"}}},
      {"no rows", "[]", {}, {}},
  };
  for (const GridCase& c : cases) {
    platform::json::Value rows = decoded(c.rows);
    Columns columns;
    FlatRow flat;
    for (const platform::json::Value& row : rows.items()) {
      flatten(row, flat);
      columns.add(flat.names);
    }
    columns.order();
    EXPECT_EQ(columns.names(), c.columns) << c.name;
    std::vector<std::vector<std::string>> cells;
    for (const platform::json::Value& row : rows.items()) {
      flatten(row, flat);
      std::span<const std::size_t> placed = columns.place(flat.names);
      std::vector<const platform::json::Value*> values(columns.names().size(), nullptr);
      for (std::size_t i = 0; i < placed.size(); ++i) values[placed[i]] = flat.cells[i];
      std::vector<std::string>& texts = cells.emplace_back();
      for (const platform::json::Value* value : values) texts.push_back(cell(value));
    }
    EXPECT_EQ(cells, c.cells) << c.name;
  }
}

const char kRecordRows[] = R"([{"id":"1","values":{"name":"A","qty":2}},{"id":"2","extra":true}])";

TEST(WriteCsv, RecordRows) {
  EXPECT_EQ(csvOf(decoded(kRecordRows)),
            "extra,id,values.name,values.qty\n"
            ",1,A,2\n"
            "true,2,,\n");
}

TEST(WriteCsv, EmptyRowListAndNullRow) {
  EXPECT_EQ(csvOf(decoded("[]")), "\n");
  EXPECT_EQ(csvOf(decoded("null")), "value\n\n");
}

TEST(WriteCsv, HeaderIsFormulaSafe) { EXPECT_EQ(csvOf(decoded(R"([{"=x":-3}])")), "'=x\n'-3\n"); }

// Each cell on its own in a one-column grid: the CSV record it becomes.
TEST(WriteCsv, QuotingAndFormulaSafety) {
  const std::vector<TextCase> cases = {
      {"plain", "plain"},
      {"x y", "x y"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rx", "\"cr\rx\""},
      {" lead", "\" lead\""},
      {" 1", "\" 1\""},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"\xE3\x80\x80x", "\"\xE3\x80\x80x\""},  // ideographic space
      {"\xC2\xA0x", "\"\xC2\xA0x\""},          // no-break space
      {"-3", "'-3"},
      {"=1+1", "'=1+1"},
      {"\t@x", "'\t@x"},
      {" =x", "' =x"},
      {"=a,b", "\"'=a,b\""},
      {"a\x1b[0m\x7f", "a\x1b[0m\x7f"},
      {"", ""},
      // Long cells are searched sixteen bytes at a time: in a whole block,
      // at a block's edges and in the tail after the blocks.
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789a\"cdef0123456789", "\"0123456789a\"\"cdef0123456789\""},
      {"0123456789abcdef\r123456789abcdef", "\"0123456789abcdef\r123456789abcdef\""},
      {"0123456789abcdef0123456789abcde\n", "\"0123456789abcdef0123456789abcde\n\""},
      {"0123456789abcdef0123456789,", "\"0123456789abcdef0123456789,\""},
  };
  for (const TextCase& c : cases) {
    platform::json::Value rows = platform::json::Value::array({platform::json::Value::string(c.input)});
    EXPECT_EQ(csvOf(rows), "value\n" + c.want + "\n") << c.input;
  }
}

TEST(WriteTable, RecordRows) {
  EXPECT_EQ(tableOf(decoded(kRecordRows)),
            "extra  id  values.name  values.qty\n" +
                std::string(7, ' ') + "1   A" + std::string(12, ' ') + "2\n" +
                "true   2   " + std::string(13, ' ') + "\n");
}

TEST(WriteTable, EmptyRowListAndNullRow) {
  EXPECT_EQ(tableOf(decoded("[]")), "\n");
  EXPECT_EQ(tableOf(decoded("null")), "value\n\n");
}

// Neither a cell nor a column name can move the cursor or split the grid;
// names are not made formula-safe.
TEST(WriteTable, CellsAndNamesAreTerminalSafe) {
  platform::json::Value rows = platform::json::Value::array();
  platform::json::Value row = platform::json::Value::object();
  row.set("=x", platform::json::Value::string("a\nb\tc\x1b" "d\x7f"));
  row.set("k\x1b[2J", platform::json::Value::integer(1));
  rows.push(row);
  EXPECT_EQ(tableOf(rows), "=x" + std::string(8, ' ') + "k [2J\n" + "a b c d " + std::string(2, ' ') + "1\n");
}

// Long cells are searched a block at a time: a special byte is found at
// every place of cells around the block size, and only those bytes are.
TEST(GridWriters, SpecialBytesAreFoundAnywhereInACell) {
  auto cellOf = [](std::size_t size, std::size_t at, char c) {
    std::string text(size, 'x');
    text[at] = c;
    return text;
  };
  auto single = [](const std::string& text) {
    return platform::json::Value::array({platform::json::Value::string(text)});
  };
  for (std::size_t size : {1u, 15u, 16u, 17u, 40u}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (char c : {',', '"', '\r', '\n'}) {
        std::string text = cellOf(size, at, c);
        std::string quoted = c == '"' ? text.substr(0, at) + "\"\"" + text.substr(at + 1) : text;
        if (at == 0 && (c == '\r' || c == '\n')) quoted = "'" + quoted;  // a line break first reads as a formula
        EXPECT_EQ(csvOf(single(text)), "value\n\"" + quoted + "\"\n") << int(c) << " at " << at << " of " << size;
      }
      for (char c : {'\n', '\x1b', '\x7f', '\x01'}) {
        std::string text = cellOf(size, at, c);
        EXPECT_EQ(tableOf(single(text)), "value\n" + cellOf(size, at, ' ') + "\n") << int(c) << " at " << at;
      }
      for (char c : {';', '\x20', '\x7e', '\x80'}) {
        std::string text = cellOf(size, at, c);
        EXPECT_EQ(csvOf(single(text)), "value\n" + (at == 0 && c == ' ' ? "\"" + text + "\"" : text) + "\n");
        EXPECT_EQ(tableOf(single(text)).substr(6), text + "\n") << int(c) << " at " << at;
      }
    }
  }
}

TEST(WriteTable, WidthsCountCodePoints) {
  EXPECT_EQ(tableOf(decoded(R"([{"k":"中文","z":1},{"k":"abc","z":2}])")),
            "k    z\n"
            "中文   1\n"
            "abc  2\n");
}

TEST(GridWriters, ReportFailedWrites) {
  platform::json::Value rows = decoded(kRecordRows);
  platform::StringOutStream out;
  out.failing = true;
  EXPECT_FALSE(writeCsv(out, outputRows(rows)));
  EXPECT_FALSE(writeTable(out, outputRows(rows)));
}

// An answer's data kept as checked text, as a call that asks for text keeps
// it: the body redacted where the credential stands, the credential kept to
// redact decoded strings.
struct TextAnswer {
  AnswerText text;

  TextAnswer(const std::string& data, const std::string& credential) {
    text.body = redactExact("{\"data\":" + data + "}", credential);
    platform::json::ReadError err;
    EXPECT_TRUE(platform::json::checkText(text.body, text.checked, platform::json::ReadOptions{}, &err)) << data;
    text.secret = credential;
  }
  // The same data decoded and redacted, as a call that asks for values has it.
  platform::json::Value decodedData() const {
    platform::json::Value body = decoded(text.body);
    if (!text.secret.empty()) redactSecret(body, text.secret);
    const platform::json::Value* data = body.find("data");
    return data != nullptr ? *data : platform::json::Value();
  }
};

// The grid writers write rows of checked text byte for byte as they write
// the same rows decoded.
TEST(GridWriters, FromTextAsFromDecodedRows) {
  struct Case {
    std::string name;
    std::string data;
    std::string credential;
  };
  const std::vector<Case> cases = {
      {"missing columns", R"({"rows":[{"a":1},{"b":"x","c":null},{},{"c":"z","a":2}],"nextCursor":"n"})", ""},
      {"nested objects and arrays",
       R"([{"values":{"a":{"z":1,"b":"<"},"n":[1,{"y":2,"x":"&"}]},"id":"1","arr":[[],{}],"o":{"b":{"c":[null]}}}])", ""},
      {"a member named like a spread one wins its column, wherever it stands",
       R"([{"values.a":"literal","values":{"a":1,"b":2}},{"values":{"a":3,"b":4},"values.b":"literal"}])", ""},
      {"values that is not an object", R"([{"values":[1,2]},{"values":"s"},{"values":null},{"values":{}}])", ""},
      {"names out of order and escaped",
       R"([{"b":1,"a":2,"B":3,"\u0061b":4,"values":{"z":1,"y":2,"\u00e9":3}},{"ab":5,"a":6}])", ""},
      {"escapes and unicode",
       R"([{"q":"say \"hi\"","nl":"a\nb","tab":"\t=x","u":"\u00e9\u4e2d","emoji":"\ud83d\ude00","ls":"\u2028",)"
       R"("slash":"\/","lone":"\ud800","ctl":"\u001b[2J","wide":"中文"}])", ""},
      {"invalid UTF-8", "[{\"k\":\"a\xff" "b\",\"\xfe\":1}]", ""},
      {"numbers and literals as written",
       R"([{"big":123456789012345678901234567890,"d":1.50,"e":-1E+400,"z":-0,"t":true,"f":false,"n":null}])", ""},
      {"formula-like cells and names", R"([{"=x":"-3","+y":"@z"," s":" =1","c,d":"e\"f"}])", ""},
      {"empty rows", "[{},{},{}]", ""},
      {"no rows", R"({"rows":[]})", ""},
      {"rows that are not objects", R"(["s",1.50,true,[1,"&"],null,{"a":1},{"values":{"b":2}}])", ""},
      {"rows that are no list", R"({"rows":5,"a":1})", ""},
      {"one object", R"({"a":1,"values":{"b":"c"}})", ""},
      {"a string", R"("s")", ""},
      {"null", "null", ""},
      {"the credential in values and names",
       R"([{"k":"sk-SECRET","n":{"sk-SECRET":"x sk-SECRET"},"sk-SECRET":1,"values":{"v sk-SECRET":2}}])",
       "sk-SECRET"},
      {"the credential escaped",
       R"([{"k":"sk-\u0053ECRET","n":["sk-SECR\u0045T"],"sk-\u0053ECRET":1,"values":{"sk-\u0053ECRET":2}}])",
       "sk-SECRET"},
      {"names redacted alike keep the value of the name last in order",
       R"([{"a sk-\u0053ECRET":1,"a [REDACTED]":2,"b [REDACTED]":3,"b sk-\u0053ECRET":4,)"
       R"("values":{"[REDACTED]":5,"sk-\u0053ECRET":6},"values.[REDACTED]":7,"values.sk-\u0053ECRET":8}])",
       "sk-SECRET"},
      {"a credential inside the word values", R"([{"v\u0061lues":{"a":1},"x":"v\u0061lues"}])", "alu"},
  };
  for (const Case& c : cases) {
    TextAnswer answer(c.data, c.credential);
    const platform::json::Value data = answer.decodedData();
    platform::StringOutStream csv;
    platform::StringOutStream table;
    EXPECT_TRUE(writeCsv(csv, answer.text)) << c.name;
    EXPECT_TRUE(writeTable(table, answer.text)) << c.name;
    EXPECT_EQ(csv.text, csvOf(data)) << c.name;
    EXPECT_EQ(table.text, tableOf(data)) << c.name;
  }
}

TEST(GridWriters, FromTextReportFailedWrites) {
  TextAnswer answer(kRecordRows, "");
  platform::StringOutStream out;
  out.failing = true;
  EXPECT_FALSE(writeCsv(out, answer.text));
  EXPECT_FALSE(writeTable(out, answer.text));
}

// The result writer, through in-memory streams.
struct ResultRun {
  platform::StringInStream in;
  platform::StringOutStream out;
  platform::StringOutStream err;
  MemoryStore store;
  platform::NetworkExchange network;
  App app{in, out, err, store, network};
  int exit = -1;

  ResultRun& result(const std::string& data, const std::string& format,
              std::optional<platform::json::Value> meta = std::nullopt) {
    Result<CommandLine> line = parse({"--output", format});
    EXPECT_TRUE(line.ok()) << format;
    exit = app.result(decoded(data), std::move(meta), line.value().options.output);
    return *this;
  }
};

TEST(Result, JsonEnvelope) {
  ResultRun run;
  run.result(R"({"version":"0.1.0"})", "json");
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out.text, R"({"ok":true,"data":{"version":"0.1.0"},"meta":{"cliVersion":"0.1.0"}})" "\n");
  EXPECT_EQ(run.err.text, "");
}

TEST(Result, NullResultLeavesDataOut) {
  struct Case {
    std::string format;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{"json", R"({"ok":true,"meta":{"cliVersion":"0.1.0"}})" "\n"},
                                         {"ndjson", "null\n"},
                                         {"table", "value\n\n"},
                                         {"csv", "value\n\n"}}) {
    ResultRun run;
    run.result("null", c.format);
    EXPECT_EQ(run.exit, 0) << c.format;
    EXPECT_EQ(run.out.text, c.out) << c.format;
  }
}

// Completeness members are copied into the meta, never moved; the writer's
// cliVersion and the result's members win over the caller's meta.
TEST(Result, MetaCopiesAndHtmlEscaping) {
  const std::string data =
      R"({"rows":[{"a":"<&>"}],"completeness":"full","truncated":null,"sampled":false,"rowCount":1,)"
      R"("total":7,"schemaVersion":"2","capturedAt":"t","other":1})";
  const std::string meta =
      R"({"capturedAt":"t","cliVersion":"0.1.0","completeness":"full","operation":"records.query",)"
      R"("rowCount":1,"sampled":false,"schemaVersion":"2","total":7,"truncated":null})";
  platform::json::Value given = decoded(R"({"cliVersion":"9","total":1,"operation":"records.query"})");

  ResultRun envelope;
  envelope.result(data, "json", given);
  EXPECT_EQ(envelope.out.text, R"({"ok":true,"data":{"capturedAt":"t","completeness":"full","other":1,)"
                           R"("rowCount":1,"rows":[{"a":"<&>"}],"sampled":false,"schemaVersion":"2",)"
                           R"("total":7,"truncated":null},"meta":)" + meta + "}\n");
  EXPECT_EQ(envelope.err.text, "");

  ResultRun ndjson;
  ndjson.result(data, "ndjson", given);
  EXPECT_EQ(ndjson.out.text, R"({"a":"\u003c\u0026\u003e"})" "\n");
  EXPECT_EQ(ndjson.err.text, R"({"meta":)" + meta + "}\n");
}

TEST(Result, EmptyListStillWritesTheMetaLine) {
  ResultRun run;
  run.result("[]", "ndjson");
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out.text, "");
  EXPECT_EQ(run.err.text, R"({"meta":{"cliVersion":"0.1.0"}})" "\n");
}

TEST(Result, FailedWritesEndWithOutputError) {
  const std::string outputError =
      R"({"ok":false,"error":{"code":"OUTPUT_ERROR","message":"输出写入失败"},"meta":null})" "\n";
  for (const std::string format : {"json", "ndjson", "table", "csv"}) {
    ResultRun run;
    run.out.failing = true;
    run.result(R"({"rows":[{"a":1}]})", format);
    EXPECT_EQ(run.exit, 1) << format;
    EXPECT_EQ(run.err.text, outputError) << format;  // no meta line after a failed result
  }
  ResultRun metaFails;
  metaFails.err.failing = true;
  metaFails.result(R"({"a":1})", "csv");
  EXPECT_EQ(metaFails.exit, 1);
  EXPECT_EQ(metaFails.out.text, "a\n1\n");
}

}  // namespace
