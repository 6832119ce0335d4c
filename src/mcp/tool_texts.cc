/*
 * Holds the description of each service operation offered as a tool, keyed by its dotted operation
 * id. `toolText` finds an operation's row by a linear search. `capitalized` upper-cases a leading
 * ASCII letter of a text. The descriptions refer to other tools by their offered names (app_list,
 * field_list, automation_get), and their limits (pageSize 1-200, 1 to 300 values, 1-10,000 rows)
 * are written as plain text. A changed tool name or limit therefore has to be changed in these
 * strings by hand.
 */
#include "mcp/tool_texts.h"

#include <iterator>

#include "platform/text.h"
#include "system/pipeline.h"

namespace {

// Each row is an operation id, the description the model reads, and on some rows a third string.
// That third string names an id and the tool whose output supplies it, as in "app id from
// app_list". The records.query row builds its text from `kMaxAllRows` at run time, through
// `std::string` concatenation and `platform::withThousandsCommas`. That makes this table a
// dynamically initialized global. A use of `toolText` during the static initialization of another
// file could find that row not yet built.
const ToolText kTexts[] = {
    {"keys.current",
     "Shows the access key this server calls with (id, scopes, expiry; never the secret). Takes no arguments."},
    {"keys.page",
     "Lists the access keys of the current user: rows and total of one page (pageNo from 1, pageSize 1-200, "
     "default 20)."},
    {"keys.usage",
     "Lists the recorded use of one access key: rows and total of one page (pageNo from 1, pageSize 1-200).",
     "key id from key_list or key_current"},
    {"keys.revokeSelf",
     "Revokes the access key this server calls with, for good: every later call fails (exit 3) until the "
     "server gets another credential."},
    {"auth.whoami",
     "Shows whom this server acts as: user, team, tenant and credential type. Takes no arguments; call it first "
     "to check the credential."},
    {"auth.permissions",
     "Tells what the current user may do on one resource: resourceType (APP, TABLE, VIEW or TEAM) and "
     "resourceId, an id from app_list, table_list, view_list or team_list. Returns the role and the allowed "
     "actions."},
    {"operations.capabilities",
     "Reads the service's limits (page size, query limit) and the operations this credential may call. Takes no "
     "arguments."},
    {"teams.page",
     "Lists the team this credential belongs to (non-sensitive members only): rows and total of one page "
     "(pageNo from 1, pageSize 1-200)."},
    {"teams.get", "Reads one team by id: a team id from team_list or auth_whoami.",
     "team id from team_list or auth_whoami"},
    {"apps.page",
     "Lists the applications of the current team: rows with each app's id and name, and total, of one page "
     "(pageNo from 1, pageSize 1-200, default 20). Start here to find an appId."},
    {"apps.get", "Reads one application by id: an app id from app_list.", "app id from app_list"},
    {"tables.page",
     "Lists the tables of an application (appId from app_list): rows with each table's id and name, and total, "
     "of one page (pageNo from 1, pageSize 1-200, default 20)."},
    {"tables.get", "Reads one table by id, a table id from table_list: its name, app and version.",
     "table id from table_list"},
    {"views.page",
     "Lists the views of a table (tableId from table_list): rows and total of one page (pageNo from 1, pageSize "
     "1-200). record_list does not read through a view."},
    {"views.get", "Reads one view by id: a view id from view_list.", "view id from view_list"},
    {"fields.page",
     "Lists the fields of a table (tableId from table_list): rows with each field's id, name, type and version, "
     "and total, of one page (pageNo from 1, pageSize 1-200, default 20). Field ids key record values, select, "
     "filter and groupBy."},
    {"tables.create",
     "Creates an empty table in an application: appId from app_list, name (1-128 characters), optional "
     "description. Returns the table with its id; add its fields with field_create."},
    {"fields.create",
     "Adds a field to a table (tableId from table_list): name, type, and the config and options the type takes "
     "(field_types says which). Returns the field with its id and version."},
    {"fields.update",
     "Changes a field of a table (tableId): expectedVersion is the field's version from field_list. Changing the "
     "type of a field that holds values is refused.",
     "field id from field_list"},
    {"records.query",
     "Reads records of a table (tableId from table_list); values are keyed by field ids from field_list. select, "
     "filter {op, fieldId, value} narrow them. Returns rows and nextCursor: pass it as cursor for the next page, "
     "or all: true to follow every page up to " +
         platform::withThousandsCommas(kMaxAllRows) + " rows. limit 1-200, default 100."},
    {"records.get", "Reads one record of a table (tableId): its values keyed by field ids from field_list.",
     "record id from record_list"},
    {"records.create",
     "Creates one record in a table (tableId from table_list): values keyed by field ids from field_list, 1 to "
     "300; ids and exact decimals as strings. field_types gives each type's value form. Returns the record with "
     "its id."},
    {"data.profile",
     "Profiles fields of a table (tableId): fields is a list of field ids from field_list. Reads up to maxRecords "
     "rows (1-10,000, default 1000); returns per-field summaries, rowCount, total and sampled: true when not every "
     "row was read."},
    {"data.aggregate",
     "Computes metrics over a table (tableId): metrics [{op count|sum|avg|min|max, fieldId, alias}], groupBy (0 "
     "to 3 field ids from field_list), optional filter as in record_list. Returns rows, one per group, and total."},
    {"fields.types",
     "Lists every field type with what it supports for schema, reading, writing and analysis, and the value form "
     "each takes. Read it before field_create or record_create."},
    {"members.page",
     "Lists the active members of the credential's team, with the member ids that person fields take: rows of "
     "one page (pageNo from 1, pageSize 1-200)."},
    {"formulas.catalog",
     "Reads the formula engine's functions and AST node forms. Read it before writing the ast of formula_validate, "
     "formula_test or a formula field."},
    {"formulas.validate",
     "Checks a formula ast against a table (tableId) without writing anything: the result type, the problems and "
     "the schema versions it was checked against."},
    {"formulas.test",
     "Runs a formula ast over 1 to 20 fixtures (sample rows) of a table (tableId) without writing anything. "
     "Returns the result of each fixture."},
    {"formulas.generate",
     "Asks the AI formula service for a formula on a table (tableId) from a message. Returns a generation id: "
     "read the candidate with formula_status. Saves no field."},
    {"formulas.status",
     "Reads a formula generation of a table (tableId): its status and, once done, a validated candidate ast.",
     "generation id from formula_generate"},
    {"formulas.cancel", "Cancels a running formula generation of a table (tableId).",
     "generation id from formula_generate"},
    {"automations.catalog",
     "Lists the automation triggers and actions with configuration examples. Read it before automation_validate "
     "or automation_save."},
    {"automations.list", "Lists the automation rules of an application (appId from app_list): rows with their ids."},
    {"automations.get",
     "Reads one automation rule: its configuration and revision, the expectedRevision of a later save or status.",
     "rule id from automation_list"},
    {"automations.validate",
     "Checks a proposed rule without saving or running it: appId, ruleName, triggerType, triggerJson and "
     "actionsJson as automation_catalog shows. Returns the problems, if any."},
    {"automations.save",
     "Creates or updates a rule, saved disabled: appId, ruleName, triggerType, triggerJson, actionsJson; an "
     "update also takes ruleId and expectedRevision from automation_get. Check it with automation_validate first."},
    {"automations.status",
     "Enables or disables a saved rule: appId, enabled, expectedRevision from automation_get. An enabled rule runs "
     "on its events or schedule.",
     "rule id from automation_list"},
    {"design.catalog",
     "Lists the Design page components with configuration examples. Read it before design_validate, design_create "
     "or design_save."},
    {"design.list", "Lists the Design pages of an application (appId from app_list): rows with their ids."},
    {"design.get",
     "Reads a Design page's draft and revision, the expectedRevision of design_save and design_publish.",
     "page id from design_list"},
    {"design.create",
     "Creates an unpublished Design page in an application: appId, name; with config it saves a complete "
     "validated draft at once, without it the page is empty. Returns the page with its id and revision."},
    {"design.validate",
     "Validates and normalizes a Design config for an application (appId) without saving it. Returns the "
     "normalized config or the problems."},
    {"design.save",
     "Saves a complete Design draft (config) over the one at expectedRevision, from design_get. Does not publish.",
     "page id from design_list"},
    {"design.publish",
     "Publishes the reviewed draft at expectedRevision (from design_get) as a new version. Shares nothing "
     "publicly.",
     "page id from design_list"},
    {"design.runtime", "Reads the published configuration of a Design page.", "page id from design_list"},
    {"apps.create",
     "Creates an empty application in the current team: name (1-100 characters), optional description and "
     "avatar. Returns the app with its id."},
};

}  // namespace

// Compares the whole id exactly, so "keys.page" matches but "keys" or "Keys.page" does not. With
// duplicate ids, the first row wins and the later ones are never returned. The pointer refers into
// the static table and stays valid for the rest of the program.
const ToolText* toolText(std::string_view operationId) {
  for (const ToolText& text : kTexts) {
    if (text.operationId == operationId) return &text;
  }
  // An operation with no row here gets no description; the caller decides what to show instead.
  return nullptr;
}

// Only the first byte is changed, and only when it is a lowercase ASCII letter. "reads one"
// becomes "Reads one", while "", "1-200" and a first byte that opens a multi-byte UTF-8 character
// pass through unchanged. The argument is taken by value, so the caller's string is not modified.
std::string capitalized(std::string text) {
  // The offset between 'a' and 'A' holds for ASCII letters, which the range check above
  // guarantees.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}
