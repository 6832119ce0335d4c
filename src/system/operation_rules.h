#pragma once

#include <string_view>

// Which login an operation checks when `auth login` validates a credential.
enum class LoginCheck : unsigned char { None, Key, Session };

// What is special about an operation beyond the catalog's own fields, kept in
// one table beside the catalog so that no other file compares operation ids.
struct OperationRules {
  bool confirm = false;        // revokes or ends something: runs only when confirmed
  bool noDryRun = false;       // a write the service cannot preview
  bool allPages = false;       // the one listing that --all follows page by page
  bool pageDefaults = false;   // pageNo 1 and pageSize 20 when the caller gave none
  long long defaultLimit = 0;  // the limit when the caller gave none; 0 for none
  bool keyManagement = false;  // manages access keys: not for user sessions
  LoginCheck loginCheck = LoginCheck::None;
  std::string_view alias;      // other command words that run it, or empty
};

// The rules of the operation `operationId` names.
OperationRules operationRules(std::string_view operationId);
