#include "system/json_message.h"

std::string jsonMessage(const json::ReadError& err) {
  switch (err.kind) {
    case json::ReadFailure::UnexpectedEnd: return "JSON意外结束";
    case json::ReadFailure::Syntax: return "JSON语法错误：位置" + std::to_string(err.offset + 1);
    case json::ReadFailure::TooDeep: return "JSON嵌套过深";
    case json::ReadFailure::MisplacedClose: return "JSON格式错误";
    case json::ReadFailure::DuplicateName: return "JSON对象含重复键";
    case json::ReadFailure::TrailingContent: return "JSON包含额外内容";
    case json::ReadFailure::WrongType: break;
  }
  return "JSON字段类型错误：" + err.member;
}
