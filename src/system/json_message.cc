/*
 * Maps each kind of JSON read failure to its user-facing message: only a syntax error carries a
 * position, and a wrong type names the member.
 */
#include "system/json_message.h"

std::string jsonMessage(const platform::json::ReadError& err) {
  switch (err.kind) {
    case platform::json::ReadFailure::UnexpectedEnd: return "JSON意外结束";
    // offset is zero-based, so offset 0 is shown as position 1.
    case platform::json::ReadFailure::Syntax: return "JSON语法错误：位置" + std::to_string(err.offset + 1);
    case platform::json::ReadFailure::TooDeep: return "JSON嵌套过深";
    case platform::json::ReadFailure::MisplacedClose: return "JSON格式错误";
    case platform::json::ReadFailure::DuplicateName: return "JSON对象含重复键";
    case platform::json::ReadFailure::TrailingContent: return "JSON包含额外内容";
    case platform::json::ReadFailure::WrongType: break;
  }
  return "JSON字段类型错误：" + err.member;
}
