/*
 * Turns a parsed command line into the request of one operation. assembleInput reads --data
 * through jsonInput, fills the path template through fillPath, and lays the table-driven field
 * flags over the body one kind at a time. It ends with finishBody, which adds the dry-run member
 * and the paging defaults and checks the body against the operation's input schema. Every refusal
 * made in this file is an InvalidArgument failure. A missing required member that a flag fills is
 * renamed to that flag by namedFillingFlag before it is returned. jsonInput serves both --data and
 * the JSON-object field flags, so each may come inline, from a file or from the input stream.
 */
#include "system/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/names.h"
#include "platform/integer.h"
#include "platform/json_reader.h"
#include "platform/text.h"

namespace {

// Each piece that platform::split yields on ',' becomes one JSON string element of the list.
std::vector<platform::json::Value> splitList(const std::string& value) {
  std::vector<platform::json::Value> items;
  for (std::string_view piece : platform::split(value, ',')) items.push_back(platform::json::Value::string(piece));
  return items;
}

// A missing member that a flag fills names that flag too.
void namedFillingFlag(Failure& failure) {
  // Only failures whose details carry a string "member" are touched; finishBody builds those for a
  // missing required member, and any other failure is left as it is.
  const platform::json::Value* member = failure.details ? failure.details->find("member") : nullptr;
  if (member == nullptr || !member->isString()) return;
  std::string_view name = member->text();
  std::string_view flag;
  // tableId is filled by --table, whose row carries no member, so it is mapped here by hand.
  if (name == "tableId") flag = flagSpec(Flag::Table).name;
  // A later row with the same member replaces an earlier match; e.g. a missing "pageSize" gets the
  // flag "--page-size".
  for (const FlagSpec& spec : kFlags) {
    if (spec.body != BodyValue::None && spec.member == name) flag = spec.name;
  }
  // A member that no flag fills, such as one only --data can give, leaves the failure unchanged.
  if (!flag.empty()) failure.details->set("flag", platform::json::Value::string("--" + std::string(flag)));
}

}  // namespace

Result<std::string> fillPath(const Operation& operation, const PathValues& values) {
  const std::string& templatePath = operation.path;
  // An --id given to a path without {id} is refused before anything is filled, so the value is not
  // quietly dropped.
  if (!values.id.empty() && templatePath.find("{id}") == std::string::npos) {
    return fail(Code::InvalidArgument, "此命令不接受 --id", Remedy::NoId);
  }
  std::string path = templatePath;
  // Without placeholder names the template is returned as it is.
  if (auto names = pathParams(templatePath)) {
    for (const std::string& name : *names) {
      // Only "tableId" takes --table; every other placeholder name, not just "id", takes --id.
      bool table = name == "tableId";
      const std::string& value = table ? values.table : values.id;
      // An absent value is empty and so fails the 1-character minimum; e.g. --id "a/b" fails
      // because '/' is not a name character, which also keeps a value from adding path segments.
      if (!isNameOf(value, 1, kMaxPathValueLength)) {
        return fail(Code::InvalidArgument, std::string("必须提供有效路径参数 --") + (table ? "table" : "id"),
                    table ? Remedy::PassTable : Remedy::PassId);
      }
      platform::replaceAll(path, "{" + name + "}", value);
    }
  }
  return path;
}

void fillDefaults(const Operation& operation, platform::json::Value& body) {
  const OperationRules& rules = operation.rules;
  if (rules.pageDefaults) {
    // Defaults never overwrite a member already set; e.g. a body with only pageSize 50 gets pageNo
    // 1 and keeps 50.
    if (!body.has("pageNo")) body.set("pageNo", platform::json::Value::integer(1));
    if (!body.has("pageSize")) body.set("pageSize", platform::json::Value::integer(20));
  }
  // A defaultLimit of 0 means there is no default limit.
  if (rules.defaultLimit > 0 && !body.has("limit"))
    body.set("limit", platform::json::Value::integer(rules.defaultLimit));
}

MaybeFailure finishBody(const Operation& operation, bool dryRun, platform::json::Value& body) {
  // dryRun is set before the schema check, so a schema whose properties lack "dryRun" refuses the
  // body here.
  if (dryRun) body.set("dryRun", platform::json::Value::boolean(true));
  // Defaults are added before the checks, so they too must be schema properties, and they count as
  // present for "required".
  fillDefaults(operation, body);
  const platform::json::Value* properties = operation.inputSchema.find("properties");
  // Without an object "properties" no member check is made, and "required" is not read either.
  if (properties != nullptr && properties->isObject()) {
    for (const platform::json::Member& m : body.members()) {
      // The first member not in the schema, in the body's own order, is refused.
      if (!properties->has(m.first)) return fail(Code::InvalidArgument, "命令不支持输入字段 " + std::string(m.first));
    }
    if (const platform::json::Value* required = operation.inputSchema.find("required");
        required && required->isArray()) {
      for (const platform::json::Value& name : required->items()) {
        const platform::json::Value* member = body.find(name.text());
        // A null member counts as missing, just like an absent one.
        if (member == nullptr || member->isNull()) {
          Failure missing = fail(Code::InvalidArgument, "缺少必填字段 " + std::string(name.text()));
          platform::json::Value details = platform::json::Value::object();
          // The member name goes into the details so that assembleInput can name the flag that
          // fills it.
          details.set("member", name);
          missing.details = std::move(details);
          return missing;
        }
      }
    }
  }
  // Checked after dryRun and the defaults are added, so those members count as a body too.
  if (operation.method == "GET" && !body.members().empty()) {
    return fail(Code::InvalidArgument, "此GET命令不接受请求体");
  }
  return std::nullopt;
}

Result<platform::json::Value> jsonInput(Flag flag, const std::string& argument, platform::InStream& in) {
  // Every refusal names the flag, and the file when one was given.
  platform::json::Value details = platform::json::Value::object();
  details.set("flag", platform::json::Value::string("--" + std::string(flagSpec(flag).name)));
  auto refuse = [&details](std::string message) {
    Failure failure = fail(Code::InvalidArgument, std::move(message));
    failure.details = std::move(details);
    return failure;
  };
  // One byte over the bound is read to notice a longer input without reading
  // all of it.
  std::string bytes;
  // Stays true for inline text, which needs no reading.
  bool read = true;
  int readErrno = 0;
  if (argument == "@-") {
    read = in.read(kMaxJsonInputBytes + 1, bytes);
  } else if (!argument.empty() && argument[0] == '@') {
    // The file is recorded before opening so that every later refusal names it.
    details.set("file", platform::json::Value::string(argument.substr(1)));
    int fd = ::open(argument.c_str() + 1, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      details.set("reason", platform::json::Value::string(std::strerror(errno)));
      return refuse("无法读取JSON文件");
    }
    read = platform::readFd(fd, kMaxJsonInputBytes + 1, bytes);
    // errno is saved before close, which may change it.
    readErrno = errno;
    ::close(fd);
  } else {
    bytes = argument;
  }
  // Inline text meets the same bound; e.g. 10 MiB is 10485760 bytes, so a 10485761-byte file is
  // refused without reading more.
  if (!read || bytes.size() > kMaxJsonInputBytes) {
    if (details.has("file")) {
      // Only a file gets a reason: the system's text when the read failed, otherwise the size
      // bound.
      std::string reason =
          !read ? std::strerror(readErrno) : "larger than " + std::to_string(kMaxJsonInputMiB) + " MiB";
      details.set("reason", platform::json::Value::string(reason));
    }
    return refuse("JSON输入超过" + std::to_string(kMaxJsonInputMiB) + "MiB或读取失败");
  }
  platform::json::Value out;
  platform::json::ReadError err;
  if (!platform::json::decode(bytes, out, &err)) {
    details.set("offset", platform::json::Value::integer(static_cast<long long>(err.offset)));
    return refuse("输入必须为单个JSON对象");
  }
  // Valid JSON that is not an object, such as an array or a number, gets the same refusal.
  if (!out.isObject()) return refuse("输入必须为单个JSON对象");
  return out;
}

Result<RequestInput> assembleInput(const Options& options, const Operation& operation,
                                   platform::InStream& stdinStream) {
  RequestInput in{platform::json::Value::object(), std::string()};
  // given rather than present, so an empty --data= leaves the body an empty object.
  if (options.given(Flag::Data)) {
    Result<platform::json::Value> data = jsonInput(Flag::Data, options.value(Flag::Data), stdinStream);
    if (!data.ok()) return data.failure();
    in.body = std::move(data.value());
  }
  // The path is filled before any field flag is read, so a bad --id is refused before a bad
  // integer or JSON flag.
  Result<std::string> path = fillPath(operation, {options.value(Flag::Id), options.value(Flag::Table)});
  if (!path.ok()) return path.failure();
  in.path = std::move(path.value());
  // Flags fill the body in the table's order, so the first refusal is the
  // same whatever order they were given in.
  for (const FlagSpec& spec : kFlags) {
    // present rather than given, so an empty value still sets an empty string, and it overrides
    // the same member from --data.
    if (spec.body == BodyValue::Text && options.present(spec.flag)) {
      in.body.set(std::string(spec.member), platform::json::Value::string(options.value(spec.flag)));
    }
  }
  // --table goes into the body only when the path has no {tableId} to take it.
  if (options.given(Flag::Table) && operation.path.find("{tableId}") == std::string::npos) {
    in.body.set("tableId", platform::json::Value::string(options.value(Flag::Table)));
  }
  for (const FlagSpec& spec : kFlags) {
    if (spec.body != BodyValue::PositiveInteger || !options.present(spec.flag)) continue;
    // e.g. --page 0 is refused, and --page-size 50 sets the integer 50.
    std::optional<std::int64_t> n = platform::parseInteger(options.value(spec.flag));
    if (!n || *n < 1) return fail(Code::InvalidArgument, "整数参数无效 --" + std::string(spec.name));
    in.body.set(std::string(spec.member), platform::json::Value::integer(*n));
  }
  for (const FlagSpec& spec : kFlags) {
    if (spec.body == BodyValue::TextList && options.present(spec.flag)) {
      // A list replaces the member whole instead of merging with a --data list.
      in.body.set(std::string(spec.member), platform::json::Value::array(splitList(options.value(spec.flag))));
    }
  }
  for (const FlagSpec& spec : kFlags) {
    if (spec.body != BodyValue::JsonObject || !options.present(spec.flag)) continue;
    // JSON-object flags are read last, so their files are opened only after every other flag has
    // passed.
    Result<platform::json::Value> value = jsonInput(spec.flag, options.value(spec.flag), stdinStream);
    if (!value.ok()) return value.failure();
    in.body.set(std::string(spec.member), std::move(value.value()));
  }
  if (MaybeFailure failure = finishBody(operation, options.given(Flag::DryRun), in.body)) {
    // Named before returning, so the message's member also points at the flag the user can pass.
    namedFillingFlag(*failure);
    return *failure;
  }
  return in;
}
