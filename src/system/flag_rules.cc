/*
 * Parses command-line flags against a table of flag shapes: `takeFlagShapes` walks the arguments
 * once, filling one value slot per table row and collecting everything else as arguments left. An
 * unknown flag is either refused, with near matches from `notUnderstood`, or passed on for another
 * table's parser.
 */
#include "system/flag_rules.h"

#include "platform/nearest.h"

namespace {

// Only a double dash makes a flag; a single-dash argument other than "-h" is left as a plain
// argument.
bool isFlag(std::string_view arg) { return arg.starts_with("--"); }

}  // namespace

Failure notUnderstood(std::string message, const std::string& typed, const std::vector<std::string>& accepted) {
  Failure failure = fail(Code::InvalidArgument, std::move(message));
  platform::json::Value details = platform::json::Value::object();
  details.set("unknown", platform::json::Value::array({platform::json::Value::string(typed)}));
  platform::json::Value suggestions = platform::json::Value::array();
  std::string lower = typed;
  // Only ASCII capitals are lowered before matching, so "--Json" is compared as "--json"; at most
  // three nearest accepted texts are suggested.
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string& near : platform::nearest(lower, accepted, 3))
    suggestions.push(platform::json::Value::string(near));
  details.set("suggestions", std::move(suggestions));
  failure.details = std::move(details);
  return failure;
}

Result<TakenFlags<std::vector<std::optional<std::string>>>> takeFlagShapes(const std::vector<std::string>& args,
                                                                           std::span<const FlagShape> shapes,
                                                                           OtherArguments others) {
  TakenFlags<std::vector<std::optional<std::string>>> taken;
  taken.values.resize(shapes.size());
  std::vector<std::string>& left = taken.left;
  std::vector<std::optional<std::string>>& values = taken.values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "-h" is read as "--help", but the original text is what is kept if it is passed on.
    std::string_view arg = args[i] == "-h" ? std::string_view("--help") : std::string_view(args[i]);
    if (!isFlag(arg)) {
      left.push_back(args[i]);
      continue;
    }
    std::string_view rest = arg.substr(2);
    // Splits at the first '=': "--name=a=b" gives the value "a=b", and "--name=" gives an empty
    // value.
    std::size_t eq = rest.find('=');
    std::string name(rest.substr(0, eq));
    std::optional<std::string> inlineValue;
    if (eq != std::string_view::npos) inlineValue = std::string(rest.substr(eq + 1));
    std::size_t row = 0;
    while (row < shapes.size() && shapes[row].name != name) ++row;
    bool known = row < shapes.size();
    // With PassOn an unknown flag, or a boolean flag given a value, is left untouched for the next
    // parser rather than refused.
    if (others == OtherArguments::PassOn && (!known || (shapes[row].boolean && inlineValue))) {
      left.push_back(args[i]);
      continue;
    }
    if (!known) {
      std::vector<std::string> accepted;
      // Accepted texts carry the "--" prefix so they compare with the typed "--name".
      for (const FlagShape& shape : shapes) accepted.push_back("--" + std::string(shape.name));
      return notUnderstood("未知参数 --" + name + "；请使用 --help", "--" + name, accepted);
    }
    std::optional<std::string>& slot = values[row];
    // A slot already filled means the flag was given before, in either form, and is refused as a
    // duplicate.
    if (slot) return fail(Code::InvalidArgument, "参数重复 --" + name);
    if (shapes[row].boolean) {
      if (inlineValue) return fail(Code::InvalidArgument, "布尔开关不接受赋值");
      slot = "true";
    } else if (inlineValue) {
      slot = std::move(inlineValue);
    } else {
      // A separate value that starts with "--" counts as missing: "--id --json" is refused, while
      // "--id -5" takes "-5".
      if (i + 1 >= args.size() || isFlag(args[i + 1])) return fail(Code::InvalidArgument, "参数缺少值 --" + name);
      // Consumes the next argument as the value, so the loop skips it.
      slot = args[++i];
    }
  }
  return taken;
}
