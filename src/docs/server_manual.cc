#include "docs/server_manual.h"

#include "docs/manual.h"
#include "mcp/discovery.h"
#include "system/pipeline.h"
#include "docs/roff.h"
#include "system/settings.h"
#include "mcp/server_flags.h"
#include "mcp/session.h"
#include "mcp/stdio_loop.h"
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
Ids are JSON strings: an id that arrives as a number is refused with
.B \-32602
before anything is sent, because a number may already have been rounded on
its way; no number is ever turned into an id.
The other arguments are checked against the plain JSON types of the tool's
.B inputSchema
in the same way.
A call runs the checks, refusals, bounds and redaction of the command line
and returns its JSON envelope; a failure sets
.B isError
and carries the exit status
.B velmora
would end with; where the command line's message asks for one of its flags, a
.B hint
beside it says the same in tool arguments.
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
Every tool belongs to the toolset named after its first command word
.RB ( capabilities
joins
.BR auth ).
Without
.B \-\-toolsets
and
.BR \-\-tools ,
@DEFAULT@.B \-\-toolsets
and
.B \-\-tools
add up;
.B \-\-read\-only
keeps of them the tools that do not write and reports on standard error
what it took out.
Every other operation stays in reach through two more tools, unless
.B \-\-no\-discovery
leaves them out or
.B \-\-tools
alone names every tool the server runs:
.TP
.B @DISCOVER@
lists the operations that are not listed, one line each, or, given a
.BR name ,
shows that operation's description and input schema
.TP
.B @CALL@
runs one of them by
.B name
with its
.BR arguments ,
through the same checks, confirmation and redaction as a listed tool
.PP
A tool that is not listed but in reach may also be called by its own name.
.PP
While a call runs, the server reads ahead at most @QUEUED_MESSAGES@ messages or
@QUEUED_MIB@ MiB of input, whichever comes first, so that
.B notifications/cancelled
can reach the call; beyond that it stops reading standard input until the
queue drains.
A client that writes faster than it is answered is then held back by the pipe
(it must read answers while it writes), nothing is dropped, and a
cancellation behind a full queue is read once the queue has drained.
A line of more than 10 MiB is refused whole; a line that is not valid UTF-8,
holds a NUL byte or starts with a byte-order mark is answered with
.B \-32700
and runs nothing.
.PP
Credentials never come from tool arguments: every call resolves them as
.B velmora
does, from the options below, the environment and the Secret Service.
.SH OPTIONS
)ROFF";

const char* const kToolsHead = R"ROFF(.SH TOOLS
The tools by toolset, whether each reads or writes, and the operation it
calls; the default toolsets are marked.
.B \-\-read\-only
leaves out those that write.
)ROFF";

const char* const kExitStatus = R"ROFF(.SH EXIT STATUS
A failed call does not end the server; its result carries the exit status.
.TP
.B 0
standard input ended,
.B \-\-help
printed the usage, or
.B \-\-version
printed the version line
.TP
.B @EXIT@
the command line was refused
.RB ( @CODE@ ):
an unknown or repeated flag, a missing or empty value, a bad
.BR \-\-timeout ,
an unknown name in
.B \-\-toolsets
or
.BR \-\-tools ,
or a tool named in
.B \-\-tools
that
.B \-\-read\-only
takes out; the failure is one JSON line on standard error.
What
.B \-\-read\-only
takes out of a toolset is reported on standard error as the server starts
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

FlagUse ownUse(const OwnFlag& own) {
  std::string meaning(own.meaning);
  if (own.name == kVersionFlag.name) {
    meaning = "print the version line, \"" + serverVersionLine().substr(0, serverVersionLine().size() - 1) +
              "\", on standard output and exit";
  }
  return {std::string(own.name), !own.value.empty(), std::string(own.value), meaning};
}

// The server's own flags, then the command line's, with --version after --help.
std::vector<FlagUse> serverOptions() {
  std::vector<FlagUse> options;
  for (const OwnFlag& own : ownFlags()) {
    if (own.name != kVersionFlag.name) options.push_back(ownUse(own));
  }
  for (Flag flag : serverCallFlags()) options.push_back(flagUse(flag));
  options.push_back(ownUse(kVersionFlag));
  return options;
}

std::string synopsis() {
  std::string flags;
  for (const FlagUse& option : serverOptions()) flags.append("[").append(flagTag(option)).append("]\n");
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

bool isDefault(const std::string& toolset) {
  const std::vector<std::string>& sets = defaultToolsets();
  return std::find(sets.begin(), sets.end(), toolset) != sets.end();
}

std::string toolList() {
  Scope all;
  all.toolsets = std::set<std::string>(toolsetNames().begin(), toolsetNames().end());
  Result<std::vector<Tool>> tools = scopedTools(all);
  std::string list = kToolsHead;
  for (const std::string& toolset : toolsetNames()) {
    list += ".SS " + roff(toolset) + (isDefault(toolset) ? " (default)" : "") + "\n";
    for (const Tool& tool : tools.ok() ? tools.value() : std::vector<Tool>{}) {
      if (toolsetOf(*tool.operation) != toolset) continue;
      list += ".TP\n.B " + roff(tool.name) + "\n" + wrapped(roff(kind(*tool.operation) + "; " + tool.operation->op));
    }
  }
  return list;
}

std::string wordList(const std::vector<std::string>& words) {
  std::vector<std::string> bold;
  for (const std::string& word : words) bold.push_back("\\fB" + roff(word) + "\\fR");
  return listOf(bold, " and ");
}

std::string handshakeList() {
  std::vector<std::string> versions;
  for (const std::string& version : handshakeVersions()) versions.push_back(roff(version));
  return listOf(versions, " and ");
}

}  // namespace

std::string serverManualPage(const std::string& date) {
  std::string page = ".TH VELMORA\\-MCP 1 " + date + " \"velmora " + kVersion + "\" \"User Commands\"\n";
  std::string description = kDescription;
  replaceAll(description, "@FLAGS@", synopsis());
  replaceAll(description, "@MODERN@", roff(kModernVersion));
  replaceAll(description, "@HANDSHAKE@", handshakeList());
  replaceAll(description, "@ARGUMENTS@", toolArguments());
  replaceAll(description, "@QUEUED_MESSAGES@", std::to_string(kMaxQueuedMessages));
  replaceAll(description, "@QUEUED_MIB@", std::to_string(kMaxQueuedBytes / (1024 * 1024)));
  replaceAll(description, "@DEFAULT@",
             wrapped("the server lists the toolsets " + wordList(defaultToolsets()) + ": " +
                     roff(defaultRationale()) + "."));
  replaceAll(description, "@DISCOVER@", roff(kDiscoverTool));
  replaceAll(description, "@CALL@", roff(kCallTool));
  std::string exitStatus = kExitStatus;
  const FailureCode& refused = failureCode(Code::InvalidArgument);
  replaceAll(exitStatus, "@EXIT@", std::to_string(exitCode(refused.exit)));
  replaceAll(exitStatus, "@CODE@", roff(refused.text));
  return page + description + flagList(serverOptions()) + toolList() + exitStatus + environmentSection() + kSeeAlso;
}
