#include "docs/server_manual.h"

#include "docs/manual.h"
#include "system/pipeline.h"
#include "docs/roff.h"
#include "system/settings.h"
#include "mcp/server_flags.h"
#include "mcp/session.h"
#include "platform/text.h"

namespace {

const char* const kDescription = R"ROFF(.SH NAME
velmora\-mcp \- Model Context Protocol server for the Velmora platform
.SH SYNOPSIS
.B velmora\-mcp
@FLAGS@.SH DESCRIPTION
.B velmora\-mcp
offers the operations of
.BR velmora (1)
as tools to an agent host that starts it and speaks the Model Context
Protocol: JSON\-RPC 2.0 over standard input and output, one message per line.
Standard output carries protocol messages only; everything else goes to
standard error.
The stateless revision @MODERN@
.RB ( server/discover ,
the version in every request's
.BR _meta )
and the handshake revisions @HANDSHAKE@
.RB ( initialize )
are spoken on the same connection.
.PP
A tool is one operation of the catalog compiled into the program, named by
its command words joined by
.BR _ ,
such as
.BR record_list .
Its arguments are the operation's body members, with the path parameters as
.B id
and
.BR tableId .
A call runs the checks, refusals, bounds and redaction of the command line
and returns its JSON envelope; a failure sets
.B isError
and carries the exit status
.B velmora
would end with.
Beside the body members, a tool takes where it applies:
@ARGUMENTS@.PP
Without
.B confirm
a call that revokes or deletes is refused and nothing is sent.
Repeating a write with the same
.B idempotencyKey
has the service replay its first answer; a key generated for a write
without one is returned in
.BR meta.idempotencyKey .
.PP
Credentials never come from tool arguments: every call resolves them as
.B velmora
does, from the options below, the environment and the Secret Service.
.SH OPTIONS
)ROFF";

const char* const kToolsHead = R"ROFF(.SH TOOLS
The tools listed without
.B \-\-read\-only
or
.BR \-\-tools ,
whether each reads or writes, and the operation it calls:
)ROFF";

const char* const kExitStatus = R"ROFF(.SH EXIT STATUS
A failed call does not end the server; its result carries the exit status.
.TP
.B 0
standard input ended, or
.B \-\-help
printed the usage
.TP
.B @EXIT@
the command line was refused
.RB ( @CODE@ ):
an unknown or repeated flag, a missing value, a bad
.B \-\-timeout
or an unknown tool name in
.BR \-\-tools ;
the failure is one JSON line on standard error
)ROFF";

const char* const kSeeAlso = R"ROFF(.SH SEE ALSO
.BR velmora (1)
)ROFF";

// The tool arguments that stand for a flag of the command line, which says
// what they mean.
struct ToolArgument {
  const char* name;
  Flag flag;
};

constexpr ToolArgument kToolArguments[] = {
    {kConfirmArgument, Flag::Yes},
    {kKeyArgument, Flag::IdempotencyKey},
    {kDryRunArgument, Flag::DryRun},
    {kAllArgument, Flag::All},
};

std::vector<FlagUse> serverOptions() {
  std::vector<FlagUse> options;
  for (const ScopeFlag& own : {kReadOnlyFlag, kToolsFlag}) {
    options.push_back({std::string(own.name), !own.value.empty(), std::string(own.value), std::string(own.meaning)});
  }
  for (Flag flag : serverCallFlags()) options.push_back(flagUse(flag));
  return options;
}

std::string synopsis() {
  std::string flags;
  for (const FlagUse& option : serverOptions()) flags += "[" + flagTag(option) + "]\n";
  return flags;
}

std::string toolArguments() {
  std::string list;
  for (const ToolArgument& argument : kToolArguments) {
    FlagUse flag = flagUse(argument.flag);
    std::string meaning = (flag.valued ? "" : "true: ") + flag.meaning + "; the command line's --" + flag.name;
    list += ".TP\n.B " + roff(argument.name) + "\n" + wrapped(roff(meaning));
  }
  return list;
}

std::string kind(const Operation& operation) {
  if (!operation.write) return "reads";
  return needsConfirmation(operation) ? "writes, destructive: needs confirm" : "writes";
}

std::string toolList() {
  std::string unknown;
  std::string list = kToolsHead;
  for (const Tool& tool : scopedTools(Scope{}, unknown)) {
    list += ".TP\n.B " + roff(tool.name) + "\n" + wrapped(roff(kind(*tool.operation) + "; " + tool.operation->op));
  }
  return list;
}

std::string handshakeList() {
  const std::vector<std::string>& versions = handshakeVersions();
  std::string list;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) list += i + 1 == versions.size() ? " and " : ", ";
    list += roff(versions[i]);
  }
  return list;
}

}  // namespace

std::string serverManualPage(const std::string& date) {
  std::string page = ".TH VELMORA\\-MCP 1 " + date + " \"velmora " + kVersion + "\" \"User Commands\"\n";
  std::string description = kDescription;
  replaceAll(description, "@FLAGS@", synopsis());
  replaceAll(description, "@MODERN@", roff(kModernVersion));
  replaceAll(description, "@HANDSHAKE@", handshakeList());
  replaceAll(description, "@ARGUMENTS@", toolArguments());
  std::string exitStatus = kExitStatus;
  const FailureCode& refused = failureCode(Code::InvalidArgument);
  replaceAll(exitStatus, "@EXIT@", std::to_string(exitCode(refused.exit)));
  replaceAll(exitStatus, "@CODE@", roff(refused.text));
  return page + description + flagList(serverOptions()) + toolList() + exitStatus + environmentSection() + kSeeAlso;
}
