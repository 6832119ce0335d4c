#include "docs/manual.h"

#include <map>
#include <set>
#include <vector>

#include "docs/reference.h"
#include "docs/roff.h"
#include "system/settings.h"
#include "platform/text.h"

namespace {

const char* const kHead = R"ROFF(.SH NAME
velmora \- command\-line client for the Velmora application and data platform
.SH SYNOPSIS
.B velmora
.I group command
.RI [ flags ]
.br
.B velmora api
.I operationId
.RI [ flags ]
.br
.B velmora help
.RI [ command | permissions | output | errors ]
.br
.B velmora schema
.RI [ command ]
.B \-\-json
.SH DESCRIPTION
.B velmora
calls the operations of the Velmora platform service: teams, apps, tables,
views, fields, records, data analysis, formulas, automations, page designs
and access keys.
It is built first for AI agents that drive it from scripts:
every command prints one machine\-readable result on standard output,
every failure is one JSON line on standard error with a stable
.I code
and a documented exit status, identifiers and exact decimals pass through
as written, nothing destructive runs without
.BR \-\-yes ,
and writes carry idempotency keys.
.PP
Only the operations of the catalog compiled into the program can be called;
.B velmora schema \-\-json
prints that catalog with the input schema of every operation.
Flags may stand anywhere among the command words; a valued flag is written
.BI \-\- name " value"
or
.BI \-\- name = value\fR.
.SH COMMANDS
A flag described as filling a body member sets that member of the JSON
request body, over what
.B \-\-data
gives.
Every command that calls the service also reads the global flags below.
)ROFF";

const char* const kTail = R"ROFF(.SH OUTPUT
A result is a JSON envelope
.B {"ok":true,"data":...,"meta":...}
on standard output.
.B \-\-output ndjson
prints one JSON line per row,
.B csv
and
.B table
print the rows as CSV or as aligned text; these three write the meta
record as one JSON line on standard error, with
.B nextCursor
when the answer has one.
While
.B \-\-all
follows pages and standard error is a terminal, one line there shows
pages, rows and elapsed time, erased before the result.
A failure is one JSON line
.B {"ok":false,"error":{"code":...,"message":...},"meta":...}
on standard error.
Credentials are replaced by
.B [REDACTED]
in everything printed.
.SS error details
Beside the code and message, which never change, an error's
.B details
say more where the program knows more:
.TP
.BR NETWORK_ERROR ", " DEADLINE_EXCEEDED
.B cause
(one of @TRANSPORT@)
and
.BR host ;
for a write also
.B outcome
and
.BR idempotencyKey .
.TP
.B LOCAL_ERROR
.B cause
(one of @LOCAL@)
and, where a file is involved,
.BR path .
.TP
.B CREDENTIAL_STORE_UNAVAILABLE
from
.BR "auth login" ,
when the credential store cannot say what it holds for the profile:
.B cause
(one of not_run, timeout, failed).
.TP
an unknown command, flag or output format
.B unknown
and up to three
.B suggestions
close to it.
.TP
refused input
.B flag
and, for a file,
.B file
and
.BR reason ;
for malformed JSON
.BR offset ;
for a missing member
.B member
and the
.B flag
that fills it.
)ROFF";

// The environment velmora-mcp(1) reads as well.
const char* const kEnvironment = R"ROFF(.SH ENVIRONMENT
.TP
.B VELMORA_API_KEY
a personal access key to use instead of a stored credential
.TP
.B VELMORA_ACCESS_TOKEN
a user session token to use instead of a stored credential; not together with
.B VELMORA_API_KEY
.TP
.B VELMORA_API_URL
the service URL of a new connection (default
.BR @DEFAULT_URL@ )
.TP
.B VELMORA_TENANT
the tenant of a new connection (default
.BR velmora )
.TP
.B VELMORA_CONFIG_DIR
the directory of
.BR config.json ;
else
.B $XDG_CONFIG_HOME/velmora
or
.B $HOME/.config/velmora
.TP
.BR SSL_CERT_FILE ", " SSL_CERT_DIR
the certificate authorities that HTTPS connections trust, instead of the
system's
.TP
.BR http_proxy ", " HTTPS_PROXY ", " ALL_PROXY ", " NO_PROXY
the proxy of each kind of connection, and the hosts reached without one
(lower\-case names work as well)
.TP
.B VELMORA_DEBUG
.B api
writes a trace of every exchange with the service to standard error:
lines starting with
.B *
(notes, timings, the cause of a failure),
.B >
(the request) and
.B <
(the response, with the first 4 KiB of its body); credentials show as
.BR [REDACTED] .
Standard output and the exit status do not change.
)ROFF";

const char* const kFilesAndExamples = R"ROFF(.SH FILES
.TP
.I ~/.config/velmora/config.json
the profiles: service URL, tenant, credential type and team of each, and
the active one; never a credential.
Credentials live in the desktop Secret Service (through
.BR secret\-tool )
or in the environment.
.TP
.IR directory /.velmora\-skills.lock
held while
.B velmora skill
changes a Skills directory.
.SH EXAMPLES
Start the local stand\-in service from the source tree, then use its demo key:
.PP
.EX
python3 sandbox/server.py &
export VELMORA_API_KEY=@DEMO_KEY@
.EE
.PP
Who the key belongs to, the tables of the demo application, and five orders
as a table:
.PP
.EX
velmora auth whoami
velmora table list \-\-app 1792000000000000001
velmora record list \-\-table 1793000000000000001 \-\-limit 5 \-\-output table
.EE
.PP
Every order as CSV, following the pages:
.PP
.EX
velmora record list \-\-table 1793000000000000001 \-\-limit 200 \-\-all \-\-output csv
.EE
.PP
Preview a new record without writing it, and read the contract of the command:
.PP
.EX
velmora record create \-\-table 1793000000000000001 \-\-values \(aq{"1794000000000000001":"SO\-9"}\(aq \-\-dry\-run
velmora schema record create \-\-json
.EE
.PP
Trace the exchange with the service:
.PP
.EX
VELMORA_DEBUG=api velmora capabilities
.EE
.SH SEE ALSO
.BR secret\-tool (1)
)ROFF";

// The key the local stand-in service accepts, for examples that work as written.
constexpr const char* kDemoKey = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO";

std::string group(const std::string& command) { return command.substr(0, command.find(' ')); }

// The commands by group. Groups go in alphabetical order: a reader looks one
// up by name, as in `velmora help`, and the order does not move when the
// catalog is reordered or a local command joins a catalog group. Within a
// group the reference's order stays (local commands, then the catalog's
// list, get, create... sequence), which reads as a workflow.
std::map<std::string, std::vector<CommandUse>> commandsByGroup() {
  std::map<std::string, std::vector<CommandUse>> groups;
  for (CommandUse& use : commandUses()) groups[group(use.command)].push_back(std::move(use));
  return groups;
}

// EXIT STATUS, from the exit classes.
std::string exitStatusSection() {
  std::string section = ".SH EXIT STATUS\n";
  for (const ExitClass& entry : kExitClasses) {
    section += ".TP\n.B " + std::to_string(exitCode(entry.exit)) + "\n" + roff(entry.meaning) + "\n";
  }
  return section;
}

}  // namespace

std::string manualPage(const std::string& date) {
  std::string page = ".TH VELMORA 1 " + date + " \"velmora " + kVersion + "\" \"User Commands\"\n";
  page += kHead;
  std::set<std::string> globals;
  for (const FlagUse& flag : globalFlags()) globals.insert(flag.name);
  for (const auto& [name, uses] : commandsByGroup()) {
    page += ".SS " + roff(name) + "\n";
    for (const CommandUse& use : uses) {
      page += ".TP\n.B velmora " + roff(use.command) + "\n" + wrapped(roff(use.summary));
      if (!use.operation.empty()) page += ".br\n" + wrapped(roff(use.operation + ": " + use.endpoint));
      if (!use.unavailable.empty()) page += ".br\n" + wrapped("Unavailable: " + roff(use.unavailable));
      std::vector<FlagUse> own;
      for (const FlagUse& flag : use.flags) {
        if (globals.count(flag.name) == 0) own.push_back(flag);
      }
      if (own.empty()) continue;
      page += ".RS\n" + flagList(own) + ".RE\n";
    }
  }
  page += ".SS global flags\n";
  page += flagList(globalFlags());
  std::string closing = kFilesAndExamples;
  platform::replaceAll(closing, "@DEMO_KEY@", roff(kDemoKey));
  std::string tail = kTail;
  platform::replaceAll(tail, "(one of @TRANSPORT@)\n",
             wrapped("(one of connection_refused, name_lookup, tls, proxy, connection_reset, timeout, other)"));
  platform::replaceAll(tail, "(one of @LOCAL@)\n",
             wrapped("(one of lock_busy, no_space, read_only, permission, config_invalid, config_too_large, other)"));
  return page + tail + exitStatusSection() + environmentSection() + closing;
}

std::string environmentSection() {
  std::string section = kEnvironment;
  platform::replaceAll(section, "@DEFAULT_URL@", roff(kDefaultBaseUrl));
  return section;
}
