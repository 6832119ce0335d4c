#include "docs/server_manual.h"

#include "docs/manual.h"
#include "mcp/control_arguments.h"
#include "mcp/discovery.h"
#include "system/pipeline.h"
#include "docs/roff.h"
#include "system/input.h"
#include "system/settings.h"
#include "mcp/result_budget.h"
#include "mcp/server_flags.h"
#include "mcp/session.h"
#include "mcp/queue_bounds.h"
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
Ids are JSON strings: an id that arrives as a number is refused before
anything is sent, because a number may already have been rounded on its way;
no number is ever turned into an id.
The other arguments are checked against the plain JSON types of the tool's
.B inputSchema
in the same way.
From revision 2025\-11\-25 on, arguments that cannot be taken (a wrong JSON
type, a number where an id belongs, an argument of
.B @DISCOVER@
or
.B @CALL@
that is unknown, missing or names no operation) are refused with a tool
result that sets
.BR isError ,
so that the model reads it: code
.BR INVALID_ARGUMENT ,
the member in
.BR details.member ,
and a
.B hint
saying what to pass instead.
The older revisions answer
.BR \-32602 .
An unknown tool, a write that
.B \-\-read\-only
keeps out and a malformed request are JSON\-RPC errors in every revision.
A call runs the checks, refusals, bounds and redaction of the command line
and returns its JSON envelope; a failure sets
.B isError
and carries the exit status
.B velmora
would end with; where the command line's message asks for one of its flags, a
.B hint
beside it says the same in tool arguments.
The text block keeps every number as the service wrote it.
In the structured content, which hosts read with doubles, a number a double
cannot hold exactly (an integer beyond 2^53, another number of more than 15
significant digits, or one outside the double's normal range) is a string
holding its literal.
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
Tool calls run side by side, by default at most @DEFAULT_CALLS@ at once
.RB ( "\-\-max\-concurrent\-calls N" ,
1 to @MOST_CALLS@); a call beyond them waits for one to end.
.BR ping ,
.B tools/list
and every other request are answered as soon as they are read, also while
calls run, so answers may come in any order; each request is answered once.
.B notifications/cancelled
ends the call it names and no other; a call cancelled while it waits never
runs and is never answered.
Each call reads the credential and the configuration when it starts.
When standard input ends, the calls still running are answered before the
server exits; once an answer cannot be written, it cancels the running calls
and exits.
An interrupt (SIGINT) ends neither the server nor its calls.
In the 2025\-03\-26 revision the calls of a batch run one after another and
are answered together.
.PP
At most @QUEUED_MESSAGES@ calls or @QUEUED_MIB@ MiB of them wait.
While that many wait, the server reads ahead at most @QUEUED_MESSAGES@
messages or @QUEUED_MIB@ MiB of input, whichever comes first, so that
.B notifications/cancelled
can reach the calls; beyond that it stops reading standard input until the
queue drains.
A client that writes faster than it is answered is then held back by the pipe
(it must read answers while it writes), nothing is dropped, and a
cancellation behind a full queue is read once the queue has drained.
A line of more than @MESSAGE_MIB@ MiB is refused whole; a line that is not valid UTF-8,
holds a NUL byte or starts with a byte-order mark is answered with
.B \-32700
and runs nothing.
.PP
Credentials never come from tool arguments: every call resolves them as
.B velmora
does, from the options below, the environment and the Secret Service.
)ROFF";

const char* const kBudget = R"ROFF(.SS Result budget
Agent hosts refuse a tool result past a size of their own, or move it out of
the conversation into a file, and a large result crowds out everything else
the agent reads.
So every result keeps its text block, and its
.B structuredContent
written as compact JSON, within
.B \-\-max\-result\-bytes
(@DEFAULT_BYTES@ bytes unless given; @MIN_BYTES@ to @MAX_BYTES@), whatever the
service answered, a failure included.
A result that fits is returned as it is.
.PP
A listing
.RB ( record_list ,
with
.B all
as well, and the listings of numbered pages) whose rows do not fit shows
the rows that do, in order, and says so in
.BR meta.cut :
.B rowsShown
and a
.B cursor
(for
.B record_list
also in place of
.BR data.nextCursor ).
Called again with the same arguments and that
.BR cursor ,
the tool resumes at the first row not shown: following the cursors shows
every row once, in the service's order, on a table that does not change.
Each result shows at least one new row, a row larger than the budget alone
cut as below; the result that shows the last row gives no
.BR cursor ,
and its
.B data.nextCursor
is the service's own, as in a whole listing.
The listings of numbered pages take
.B cursor
for this alone.
A continuation is bound to its tool and its other arguments, holds no
credential, and any other use of it is refused with
.B @INVALID@
before anything is sent.
With
.BR all ,
a call reads pages only until the budget is full, stopping at the
@MAX_ROWS@\-row bound with a continuation rather than failing, and a
continuation never reads the table from the start again.
.PP
Any other answer over the budget is cut where it is largest: the longest
lists keep their first elements that fit, objects of many members their
first members, long strings their first bytes, and
.B meta.cut.leftOut
lists each cut with what was kept of how much.
The result stays valid JSON, and its
.B hint
says how to get it whole: narrower arguments (such as
.BR select ),
a larger
.BR \-\-max\-result\-bytes ,
or
.BR \-\-result\-dir .
.PP
With
.BR \-\-result\-dir ,
a result over the budget is also written whole to a new file of a random
name in that directory, readable by its owner alone: what
.B velmora
prints for the same call (with
.BR all ,
every page).
The result names the file in
.B meta.cut.file
and, from revision 2025\-06\-18 on, in a
.B resource_link
item, and
.B meta.cut.fileHolds
is
.BR \(dqwhole\(dq .
A call with a continuation writes only the rows it read, from the first row
it shows on, as
.B velmora
would print exactly those rows; its
.B fileHolds
is
.B {\(dqfirstRowId\(dq, \(dqrows\(dq}
(the id of that first row, null for a row without one, and the number of
rows in the file), and the hint says which part the file holds.
Nothing is written for a result that fits.
The directory is made 0700 when it does not exist; one that is a symbolic
link or that others may write to is refused at start.
It is held open from then on, and every file is made in it, never where
its path may lead later.
A result whose file cannot be kept (the path no longer leads to that
directory, others may write to it, or the write fails or falls short) is
cut as usual, leaves no file behind, and says why in
.B meta.cut.fileError
and its
.BR hint .
The files hold service data: they are the user's to remove.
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
a
.B \-\-max\-concurrent\-calls
outside 1 to @MOST_CALLS@,
an unknown name in
.B \-\-toolsets
or
.BR \-\-tools ,
a
.B \-\-max\-result\-bytes
out of range, an unsafe
.BR \-\-result\-dir ,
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

FlagUse ownUse(const FlagRow<ServerFlag>& own) {
  std::string meaning(own.meaning);
  if (own.flag == ServerFlag::Version) {
    meaning = "print the version line, \"" + serverVersionLine().substr(0, serverVersionLine().size() - 1) +
              "\", on standard output and exit";
  }
  return {std::string(own.name), !own.boolean, std::string(own.value), meaning};
}

// The server's own flags, then the command line's, with --version after --help.
std::vector<FlagUse> serverOptions() {
  std::vector<FlagUse> options;
  for (const FlagRow<ServerFlag>& own : kServerFlags) {
    if (own.flag != ServerFlag::Version) options.push_back(ownUse(own));
  }
  for (Flag flag : serverCallFlags()) options.push_back(flagUse(flag));
  options.push_back(ownUse(serverFlagRow(ServerFlag::Version)));
  return options;
}

std::string synopsis() {
  std::string flags;
  for (const FlagUse& option : serverOptions()) flags.append("[").append(flagTag(option)).append("]\n");
  return flags;
}

std::string toolArguments() {
  std::string list;
  for (const ControlArgument& argument : controlArguments()) {
    if (!argument.flag) continue;
    FlagUse flag = flagUse(*argument.flag);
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
      list += ".TP\n.B " + roff(tool.name) + "\n" +
              wrapped(roff(kind(*tool.operation) + "; " + tool.operation->operationId));
    }
  }
  return list;
}

std::string wordList(const std::vector<std::string>& words) {
  std::vector<std::string> bold;
  for (const std::string& word : words) bold.push_back("\\fB" + roff(word) + "\\fR");
  return platform::listOf(bold, " and ");
}

std::string handshakeList() {
  std::vector<std::string> versions;
  for (const std::string& version : handshakeVersions()) versions.push_back(roff(version));
  return platform::listOf(versions, " and ");
}

}  // namespace

std::string serverManualPage(const std::string& date) {
  std::string page = ".TH VELMORA\\-MCP 1 " + date + " \"velmora " + kVersion + "\" \"User Commands\"\n";
  std::string description = kDescription;
  platform::replaceAll(description, "@FLAGS@", synopsis());
  platform::replaceAll(description, "@MODERN@", roff(kModernVersion));
  platform::replaceAll(description, "@HANDSHAKE@", handshakeList());
  platform::replaceAll(description, "@ARGUMENTS@", toolArguments());
  platform::replaceAll(description, "@DEFAULT_CALLS@", std::to_string(kDefaultConcurrentCalls));
  platform::replaceAll(description, "@MOST_CALLS@", std::to_string(kMostConcurrentCalls));
  platform::replaceAll(description, "@QUEUED_MESSAGES@", std::to_string(kMaxQueuedMessages));
  platform::replaceAll(description, "@MESSAGE_MIB@", std::to_string(kMaxJsonInputMiB));
  platform::replaceAll(description, "@QUEUED_MIB@", std::to_string(kMaxQueuedBytes / (1024 * 1024)));
  platform::replaceAll(description, "@DEFAULT@",
             wrapped("the server lists the toolsets " + wordList(defaultToolsets()) + ": " +
                     roff(defaultRationale()) + "."));
  platform::replaceAll(description, "@DISCOVER@", roff(kDiscoverTool));
  platform::replaceAll(description, "@CALL@", roff(kCallTool));
  std::string budget = kBudget;
  platform::replaceAll(budget, "@DEFAULT_BYTES@", std::to_string(kDefaultMaxResultBytes));
  platform::replaceAll(budget, "@MIN_BYTES@", std::to_string(kMinResultBytes));
  platform::replaceAll(budget, "@MAX_BYTES@", std::to_string(kMaxResultBytes));
  platform::replaceAll(budget, "@MAX_ROWS@", std::to_string(kMaxAllRows));
  platform::replaceAll(budget, "@INVALID@", roff(failureCode(Code::InvalidArgument).text));
  std::string exitStatus = kExitStatus;
  const FailureCode& refused = failureCode(Code::InvalidArgument);
  platform::replaceAll(exitStatus, "@EXIT@", std::to_string(exitCode(refused.exit)));
  platform::replaceAll(exitStatus, "@CODE@", roff(refused.text));
  platform::replaceAll(exitStatus, "@MOST_CALLS@", std::to_string(kMostConcurrentCalls));
  return page + description + budget + flagList(serverOptions()) + toolList() + exitStatus + environmentSection() +
         kSeeAlso;
}
