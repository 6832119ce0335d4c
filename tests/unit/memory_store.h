#pragma once

#include <map>
#include <string>
#include <vector>

#include "system/credential_store.h"

// A credential store in memory: it holds what it is given, answers each
// operation with `failWith` unless that is Done (a set with `setFailsWith`, a
// remove with `removeFailsWith`, likewise), and logs every operation as
// "get <id>", "set <id>" or "remove <id>".
struct MemoryStore : CredentialStore {
  std::map<std::string, std::string> items;
  Stored failWith = Stored::Done;
  Stored setFailsWith = Stored::Done;
  Stored removeFailsWith = Stored::Done;
  std::vector<std::string> log;

  Stored set(const std::string& id, const std::string& credential) override {
    log.push_back("set " + id);
    if (failWith != Stored::Done) return failWith;
    if (setFailsWith != Stored::Done) return setFailsWith;
    items[id] = credential;
    return Stored::Done;
  }
  StoreLookup get(const std::string& id) override {
    log.push_back("get " + id);
    if (failWith != Stored::Done) return {failWith, {}};
    auto it = items.find(id);
    if (it == items.end()) return {Stored::NotFound, {}};
    return {Stored::Done, it->second};
  }
  Stored remove(const std::string& id) override {
    log.push_back("remove " + id);
    if (failWith != Stored::Done) return failWith;
    if (removeFailsWith != Stored::Done) return removeFailsWith;
    items.erase(id);
    return Stored::Done;
  }
};
