#pragma once

#include "cli/command_context.h"

struct Operation;

// The handlers the command table names, each defined in its command's own
// file. Each returns the exit code.

// auth_command.cc
int authLogin(const CommandContext& call);
int authLogout(const CommandContext& call);
int authStatus(const CommandContext& call);
int authValidate(const CommandContext& call);

// config_command.cc; `config` alone or with a word no row has.
int configList(const CommandContext& call);
int configUse(const CommandContext& call);
int configDelete(const CommandContext& call);
int configUnknown(const CommandContext& call);

// skill_command.cc; `skill` alone or with a word no row has.
int skillList(const CommandContext& call);
int skillShow(const CommandContext& call);
int skillInstall(const CommandContext& call);
int skillUpdate(const CommandContext& call);
int skillRemove(const CommandContext& call);
int skillDoctor(const CommandContext& call);
int skillUnknown(const CommandContext& call);

// help.cc: the words after `help` or `schema`; `schema` always asks for the
// machine-readable contract.
int help(const CommandContext& call);
int schema(const CommandContext& call);
// The page of `topic`, or its contract when `contract`.
int helpOn(App& app, const Words& topic, bool contract);

// doctor.cc, version.cc
int doctor(const CommandContext& call);
int version(const CommandContext& call);

// run_operation.cc: `api <operationId>`, and a catalog operation by its
// command words; none is an unknown command.
int api(const CommandContext& call);
int runOperation(const CommandContext& call, const Operation* operation);
