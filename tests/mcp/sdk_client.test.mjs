// Drives velmora-mcp with the official MCP TypeScript SDK client against the
// stand-in service, the way an agent host would. The SDK's client speaks the
// handshake era (it opens with initialize, proposing 2025-11-25).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';
import Ajv2020 from 'ajv/dist/2020.js';
import { APP, DEMO_KEY, ORDERS, SOURCE, connect, control, serviceRoot } from './support.mjs';

const requests = () => control('GET', '/__requests');

// Polls until `check` holds, for what arrives on another pipe than the answers.
async function until(check, what) {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 20));
  assert.ok(check(), what);
}

// The command line's JSON envelope the tool returned, checked to match its text block.
function envelope(result) {
  assert.equal(result.content.length, 1);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

const enabledOperations = JSON.parse(readFileSync(join(SOURCE, 'data', 'catalog.json'), 'utf8'))
  .operations.filter((op) => op.enabled);
const enabledCommands = enabledOperations.map((op) => op.command.replaceAll(' ', '_'));
const toolsetOf = (name) => (name === 'capabilities' ? 'auth' : name.split('_')[0]);
const writes = new Set(enabledOperations.filter((op) => op.write).map((op) => op.command.replaceAll(' ', '_')));

// The toolsets a plain start lists, as the README documents them, and the discovery pair.
const DEFAULT_TOOLSETS = ['app', 'table', 'field', 'record'];
const PAIR = ['discover_operations', 'call_operation'];
const listBytes = (tools) => Buffer.byteLength(JSON.stringify(tools), 'utf8');

async function discover(client, args) {
  const result = await client.callTool({ name: 'discover_operations', arguments: args });
  assert.equal(result.isError, undefined);
  return envelope(result);
}

// A refused argument comes back as a tool result the model reads (from
// 2025-11-25 on), naming the member and what to pass instead.
async function assertArgumentRefused(call, member, message, hint) {
  const result = await call;
  assert.equal(result.isError, true);
  const { ok, error } = envelope(result);
  assert.equal(ok, false);
  assert.deepEqual([error.code, error.exit], ['INVALID_ARGUMENT', 2]);
  assert.equal(error.details?.member, member);
  assert.match(error.message, message);
  assert.match(error.hint, hint);
}

function assertInvalidParams(call, pattern) {
  return assert.rejects(call, (error) => error instanceof McpError && error.code === ErrorCode.InvalidParams &&
    pattern.test(error.message));
}

// The instructions name a tool only as it can be called: a listed one by its
// name, another through call_operation, and none the server does not run.
function assertInstructionsFit(instructions, listed, discoverable) {
  for (const name of [...enabledCommands, ...PAIR]) {
    for (const at of instructions.matchAll(new RegExp(`(call_operation )?\\b${name}\\b`, 'g'))) {
      const through = at[1] !== undefined;
      assert.ok(through ? discoverable.includes(name) : listed.includes(name), `${at[0]} in: ${instructions}`);
    }
  }
}

test('connects, announces itself and lists every enabled operation with a compiling schema', async () => {
  const { client } = await connect(['--toolsets', 'all']);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'velmora', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /dryRun/);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), [...enabledCommands].sort());
    // Unknown keywords fail; ajv's own style rules (union types and the like) are no part of 2020-12.
    const ajv = new Ajv2020({ strictSchema: true, strictTypes: false, strictTuples: false, strictRequired: false });
    for (const tool of tools) {
      assert.match(tool.name, /^[A-Za-z0-9_-]{1,64}$/);
      assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
      assert.equal(tool.annotations.openWorldHint, false);
    }
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    assert.deepEqual(byName.record_list.inputSchema.required, ['tableId']);
    assert.equal(byName.record_list.inputSchema.properties.all.type, 'boolean');
    assert.equal(byName['key_revoke-self'].inputSchema.properties.confirm.const, true);
    assert.equal(byName['key_revoke-self'].annotations.destructiveHint, true);
    assert.equal(byName.table_create.annotations.destructiveHint, false);
    assert.ok(byName.table_create.inputSchema.properties.idempotencyKey);
    assert.equal(byName.table_list.annotations.readOnlyHint, true);
    assert.equal(byName.table_delete, undefined);
  } finally {
    await client.close();
  }
});

test('a read returns the command line envelope; a dry run sends no key', async () => {
  const { client } = await connect();
  try {
    const read = envelope(await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 5 } }));
    assert.equal(read.ok, true);
    assert.equal(read.data.rows.length, 5);
    assert.equal(read.meta.operation, 'records.query');
    assert.equal(read.meta.cliVersion, '0.1.0');
    const dry = envelope(await client.callTool({ name: 'table_create', arguments: { appId: APP, name: 'Preview', dryRun: true } }));
    assert.equal(dry.ok, true);
    assert.equal(dry.meta.idempotencyKey, undefined);
    const sent = (await control('GET', '/__requests')).filter((r) => r.path.endsWith('/tables'));
    assert.equal(sent.length, 1);
    assert.equal(JSON.parse(sent[0].body).dryRun, true);
    assert.equal(sent[0].headers['idempotency-key'], undefined);
  } finally {
    await client.close();
  }
});

test('a write repeated with the same key is replayed; without a key one is generated and returned', async () => {
  const { client } = await connect();
  try {
    const field = envelope(await client.callTool({ name: 'field_list', arguments: { tableId: ORDERS } })).data.rows[0].id;
    const args = { tableId: ORDERS, values: { [field]: 'MCP-1' }, idempotencyKey: 'mcp-test-key-1' };
    const first = envelope(await client.callTool({ name: 'record_create', arguments: args }));
    const second = envelope(await client.callTool({ name: 'record_create', arguments: args }));
    assert.equal(first.ok, true);
    assert.deepEqual(second.data, first.data);
    const fresh = envelope(await client.callTool({ name: 'record_create', arguments: { tableId: ORDERS, values: { [field]: 'MCP-2' } } }));
    assert.match(fresh.meta.idempotencyKey, /^[0-9a-f]{32}$/);
    const keys = (await control('GET', '/__requests')).filter((r) => r.method === 'POST' && r.path.endsWith('/records'))
      .map((r) => r.headers['idempotency-key']);
    assert.deepEqual(keys, ['mcp-test-key-1', 'mcp-test-key-1', fresh.meta.idempotencyKey]);
  } finally {
    await client.close();
  }
});

test('a destructive call without confirm is refused and nothing is sent', async () => {
  const { client } = await connect();
  try {
    const result = await client.callTool({ name: 'key_revoke-self', arguments: {} });
    assert.equal(result.isError, true);
    const refused = envelope(result);
    assert.equal(refused.error.code, 'CONFIRMATION_REQUIRED');
    assert.equal(refused.error.exit, 2);
    assert.deepEqual(await control('GET', '/__requests'), []);
  } finally {
    await client.close();
  }
});

test('cancelling a slow write ends its exchange; the log names the key that was sent', async () => {
  const { client, log } = await connect();
  try {
    await control('POST', '/__script', [{ match: { method: 'POST', path: '/open/v1/tables' }, delayMs: 20000 }]);
    const abort = new AbortController();
    const started = Date.now();
    const call = client.callTool({ name: 'table_create', arguments: { appId: APP, name: 'Slow', idempotencyKey: 'slow-key-0001' } },
      undefined, { signal: abort.signal });
    setTimeout(() => abort.abort('changed my mind'), 700);
    await assert.rejects(call);
    // The server is free again at once: the next call is answered long before the slow answer would come.
    const who = envelope(await client.callTool({ name: 'auth_whoami', arguments: {} }));
    assert.equal(who.ok, true);
    assert.ok(Date.now() - started < 10000);
    // The cancelled call ends beside the next one, which may be answered first.
    await until(() => log().includes('CANCELLED'), log());
    const line = log().split('\n').find((l) => l.includes('CANCELLED'));
    assert.ok(line, log());
    const cancelled = JSON.parse(line);
    assert.deepEqual(cancelled.error.details, { outcome: 'UNKNOWN', idempotencyKey: 'slow-key-0001' });
    assert.equal(cancelled.error.exit, 9);
  } finally {
    await client.close();
  }
});

test('a credential echoed by the service is redacted', async () => {
  const { client } = await connect();
  try {
    await control('POST', '/__script', [{ match: { path: '/open/v1/me' },
      json: { code: 'OK', success: true, message: 'ok', data: { echo: 'key {{credential}}' } } }]);
    const result = await client.callTool({ name: 'auth_whoami', arguments: {} });
    const text = result.content[0].text;
    assert.ok(!text.includes(DEMO_KEY));
    assert.equal(envelope(result).data.echo, 'key [REDACTED]');
  } finally {
    await client.close();
  }
});

test('a disabled operation is not listed and is refused with its reason', async () => {
  const { client } = await connect();
  try {
    const result = await client.callTool({ name: 'table_delete', arguments: { id: '1', confirm: true } });
    assert.equal(result.isError, true);
    const refused = envelope(result);
    assert.equal(refused.error.code, 'UNSUPPORTED_OPERATION');
    assert.equal(refused.meta.operation, 'tables.delete');
    assert.deepEqual(await control('GET', '/__requests'), []);
  } finally {
    await client.close();
  }
});

async function assertUnknownTool(client, name, args) {
  await assert.rejects(client.callTool({ name, arguments: args }),
    (error) => error instanceof McpError && error.code === ErrorCode.InvalidParams);
}

test('--read-only and --tools narrow the list and the calls', async () => {
  const readOnly = await connect(['--read-only']);
  try {
    const { tools } = await readOnly.client.listTools();
    assert.ok(tools.length > 0 && tools.every((t) => t.annotations.readOnlyHint === true));
    await assertUnknownTool(readOnly.client, 'table_create', { appId: APP, name: 'No' });
  } finally {
    await readOnly.client.close();
  }
  const named = await connect(['--tools', 'record_list,auth_whoami']);
  try {
    const { tools } = await named.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['auth_whoami', 'record_list']);
    await assertUnknownTool(named.client, 'table_list', { appId: APP });
    assert.deepEqual((await control('GET', '/__requests')), []);
  } finally {
    await named.client.close();
  }
});

test('a plain start lists the core toolsets and the discovery pair within 24 tools and 16 KB', async () => {
  const { client, log } = await connect();
  try {
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.ok(tools.length <= 24, `${tools.length} tools`);
    assert.ok(listBytes(tools) <= 16 * 1024, `${listBytes(tools)} bytes`);
    assert.deepEqual(names, [...enabledCommands.filter((n) => DEFAULT_TOOLSETS.includes(toolsetOf(n))), ...PAIR]);
    assert.ok(listBytes(tools.slice(-2)) < 2048, `${listBytes(tools.slice(-2))} bytes for the pair`);
    const discoverable = (await discover(client, {})).operations.map((o) => o.name);
    assertInstructionsFit(client.getInstructions(), names, discoverable);
    assert.match(client.getInstructions(), /call_operation auth_whoami/);
    assert.equal(log(), '');
  } finally {
    await client.close();
  }
});

test('every description says what its operation needs and returns, within 400 bytes, ending in its id', async () => {
  const { client } = await connect(['--toolsets', 'all']);
  try {
    const { tools } = await client.listTools();
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    for (const op of enabledOperations) {
      const { description, inputSchema } = byName[op.command.replaceAll(' ', '_')];
      assert.ok(Buffer.byteLength(description) <= 400, description);
      assert.ok(description.endsWith(`(operation ${op.op})`), description);
      assert.doesNotMatch(description, /--[a-z]/, 'command line flags are no tool arguments');
      assert.doesNotMatch(description, /records:read|schema:read/, 'scope text is no description');
      if (op.write) assert.match(description, /idempotencyKey/);
      if (inputSchema.properties.dryRun) assert.match(description, /dryRun: true/);
      if (inputSchema.properties.confirm) assert.match(description, /confirm: true/);
    }
    assert.match(byName.record_list.description, /field ids from field_list/);
    assert.match(byName.record_list.description, /nextCursor/);
    assert.match(byName.record_list.description, /10,000 rows/);
  } finally {
    await client.close();
  }
});

test('--toolsets selects whole toolsets, --tools adds to them, --read-only narrows both and says so', async () => {
  const chosen = await connect(['--toolsets', 'data,auth', '--tools', 'field_list']);
  try {
    const { tools } = await chosen.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      ...enabledCommands.filter((n) => ['data', 'auth'].includes(toolsetOf(n)) || n === 'field_list'), ...PAIR]);
    // What is not listed stays in reach.
    const found = (await discover(chosen.client, { toolset: 'record' })).operations.map((o) => o.name);
    assert.deepEqual(found, ['record_list', 'record_get', 'record_create']);
  } finally {
    await chosen.client.close();
  }
  const narrowed = await connect(['--toolsets', 'record,default', '--read-only']);
  try {
    const { tools } = await narrowed.client.listTools();
    const listed = tools.map((t) => t.name);
    assert.deepEqual(listed, [
      ...enabledCommands.filter((n) => DEFAULT_TOOLSETS.includes(toolsetOf(n)) && !writes.has(n)), ...PAIR]);
    const left = enabledCommands.filter((n) => DEFAULT_TOOLSETS.includes(toolsetOf(n)) && writes.has(n));
    await until(() => left.every((n) => narrowed.log().includes(n)), narrowed.log());
    assert.match(narrowed.log(), /^velmora-mcp: --read-only leaves out/);
    assertInstructionsFit(narrowed.client.getInstructions(), listed,
      (await discover(narrowed.client, {})).operations.map((o) => o.name));
    assert.doesNotMatch(narrowed.client.getInstructions(), /idempotencyKey|confirm: true/);
  } finally {
    await narrowed.client.close();
  }
});

test('discovery lists every operation that is not listed and runs one as its own tool runs it', async () => {
  const { client } = await connect();
  try {
    const listed = (await client.listTools()).tools.map((t) => t.name).filter((n) => !PAIR.includes(n));
    const found = (await discover(client, {})).operations;
    assert.deepEqual([...listed, ...found.map((o) => o.name)].sort(), [...enabledCommands].sort());
    const revoke = found.find((o) => o.name === 'key_revoke-self');
    assert.deepEqual([revoke.toolset, revoke.access], ['key', 'destructive']);
    assert.match(revoke.summary, /^[^.]+\.$/, 'one sentence');
    assert.deepEqual((await discover(client, { toolset: 'data' })).operations.map((o) => o.name),
      ['data_profile', 'data_aggregate']);
    const shown = (await discover(client, { name: 'data_aggregate' })).tool;
    assert.deepEqual(shown.inputSchema.required, ['metrics', 'groupBy', 'tableId']);
    assert.match(shown.description, /\(operation data\.aggregate\)$/);
    await assertArgumentRefused(client.callTool({ name: 'discover_operations', arguments: { name: 'record_list' } }),
      'name', /no operation record_list/, /its own name/);

    const args = { tableId: ORDERS, metrics: [{ op: 'count', alias: 'n' }], groupBy: [] };
    const through = envelope(await client.callTool({ name: 'call_operation', arguments: { name: 'data_aggregate', arguments: args } }));
    const direct = envelope(await client.callTool({ name: 'data_aggregate', arguments: args }));
    assert.equal(through.ok, true);
    assert.equal(through.meta.operation, 'data.aggregate');
    // The same envelope but for the service's id of each request.
    assert.deepEqual({ ...through, meta: { ...through.meta, requestId: undefined } },
      { ...direct, meta: { ...direct.meta, requestId: undefined } });
    const sent = await requests();
    assert.deepEqual(sent.map((r) => r.path), [`/api/open/v1/tables/${ORDERS}/aggregate`, `/api/open/v1/tables/${ORDERS}/aggregate`]);
    assert.deepEqual(JSON.parse(sent[0].body), JSON.parse(sent[1].body));

    // A write through the pair is previewed and confirmed as its own tool is.
    const preview = envelope(await client.callTool({ name: 'call_operation',
      arguments: { name: 'design_create', arguments: { appId: APP, name: 'Preview', dryRun: true } } }));
    assert.equal(preview.ok, true);
    assert.equal(preview.meta.idempotencyKey, undefined);
    const unconfirmed = await client.callTool({ name: 'call_operation', arguments: { name: 'key_revoke-self' } });
    assert.equal(unconfirmed.isError, true);
    assert.equal(envelope(unconfirmed).error.code, 'CONFIRMATION_REQUIRED');
    const afterwards = await requests();
    assert.equal(afterwards.length, 3);
    assert.equal(JSON.parse(afterwards[2].body).dryRun, true);
  } finally {
    await client.close();
  }
});

test('under --read-only the pair reaches reads only, and a write through it is refused with nothing sent', async () => {
  const { client } = await connect(['--read-only']);
  try {
    const found = (await discover(client, {})).operations;
    assert.ok(found.length > 0);
    assert.deepEqual(found.filter((o) => o.access !== 'reads'), []);
    const pair = (await client.listTools()).tools.filter((t) => PAIR.includes(t.name));
    assert.deepEqual(pair.map((t) => t.annotations.readOnlyHint), [true, true]);
    await assertInvalidParams(client.callTool({ name: 'call_operation',
      arguments: { name: 'design_create', arguments: { appId: APP, name: 'No', dryRun: true } } }), /only reads/);
    await assertInvalidParams(client.callTool({ name: 'call_operation',
      arguments: { name: 'key_revoke-self', arguments: { confirm: true } } }), /only reads/);
    await assertInvalidParams(client.callTool({ name: 'record_create',
      arguments: { tableId: ORDERS, values: { 1: 'x' } } }), /only reads/);
    assert.deepEqual(await requests(), []);
  } finally {
    await client.close();
  }
});

test('an id that arrives as a number is refused in a result naming the member, and nothing is sent', async () => {
  const { client } = await connect();
  try {
    for (const [name, args, member] of [
      // The client has already rounded this one to ...000: no server may take it for a table.
      ['record_list', { tableId: 1793000000000000003 }, 'tableId'],
      ['record_get', { tableId: ORDERS, id: 17 }, 'id'],
      ['record_list', { tableId: ORDERS, filter: { op: 'eq', fieldId: 1794000000000000001, value: 'x' } }, 'filter.fieldId'],
      ['record_list', { tableId: ORDERS, select: ['1794000000000000001', 1794000000000000002] }, 'select[1]'],
      ['table_list', { appId: 1792000000000000001 }, 'appId'],
      ['call_operation', { name: 'auth_permissions', arguments: { resourceType: 'TABLE', resourceId: 1793000000000000001 } },
        'arguments.resourceId'],
    ]) {
      const escaped = member.replace(/[.[\]]/g, '\\$&');
      await assertArgumentRefused(client.callTool({ name, arguments: args }), member,
        new RegExp(`^${escaped} must be a string, not a number: ids are JSON strings, because a number may already have been rounded`),
        new RegExp(`^Pass ${escaped} as a string holding the id`));
    }
    // The other members are held to their plain types as well.
    await assertArgumentRefused(client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: '5' } }),
      'limit', /^limit must be an integer, not a string; nothing was sent$/, /^Pass limit as an integer\.$/);
    await assertArgumentRefused(client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 2.5 } }),
      'limit', /limit must be an integer, not a number/, /an integer/);
    await assertArgumentRefused(client.callTool({ name: 'call_operation', arguments: { name: 'table_get', id: ORDERS } }),
      'id', /call_operation takes no argument id/, /go in arguments/);
    assert.deepEqual(await requests(), []);
    const exact = envelope(await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 2.0 } }));
    assert.equal(exact.data.rows.length, 2);
  } finally {
    await client.close();
  }
});

test('numbers beyond a double arrive in structuredContent as their literals, in the text as the service sent them', async () => {
  const { client } = await connect();
  try {
    const record = '1796000000000000001';
    const literals = { big: '1234567890123456789', exact: '1234567890.123456789', below: '-9007199254740993',
      price: '1234.50', limit: '9007199254740992' };
    const values = Object.entries(literals).map(([name, literal]) => `"${name}": ${literal}`).join(', ');
    // Written by hand: JSON.stringify would round the numbers before the service sends them.
    await fetch(serviceRoot() + '/__script', { method: 'POST', body: `[{"match": {"method": "GET", "path": ` +
      `"/open/v1/tables/${ORDERS}/records/${record}"}, "json": {"code": "OK", "success": true, "message": "ok", ` +
      `"data": {"id": "${record}", "values": {${values}}}}}]` });
    const result = await client.callTool({ name: 'record_get', arguments: { tableId: ORDERS, id: record } });
    assert.equal(result.isError, undefined);
    assert.deepEqual(result.structuredContent.data.values,
      { big: '1234567890123456789', exact: '1234567890.123456789', below: '-9007199254740993', price: 1234.5,
        limit: 9007199254740992 });
    for (const [name, literal] of Object.entries(literals)) assert.ok(result.content[0].text.includes(`"${name}":${literal}`));
    assert.equal(result.structuredContent.data.id, record);
  } finally {
    await client.close();
  }
});

test('a refusal that asks for a command line flag carries the tool argument in a hint', async () => {
  const { client } = await connect(['--toolsets', 'all']);
  try {
    for (const [name, args, code, hint] of [
      ['key_revoke-self', {}, 'CONFIRMATION_REQUIRED', /confirm: true/],
      ['key_revoke-self', { confirm: true, dryRun: true }, 'UNSUPPORTED_OPERATION', /leave dryRun out/],
      ['table_list', { appId: APP, all: true }, 'INVALID_ARGUMENT', /all: true follows pages of record_list only/],
      ['record_get', { tableId: ORDERS }, 'INVALID_ARGUMENT', /^Pass id/],
      ['record_list', {}, 'INVALID_ARGUMENT', /^Pass tableId/],
    ]) {
      const result = await client.callTool({ name, arguments: args });
      assert.equal(result.isError, true);
      const { error } = envelope(result);
      assert.equal(error.code, code);
      // The command line's own message stays as it is, beside the hint.
      assert.match(error.message, /--[a-z]|dry-run/);
      assert.match(error.hint, hint);
      assert.doesNotMatch(error.hint, /--[a-z]/);
    }
    assert.deepEqual(await requests(), []);
  } finally {
    await client.close();
  }
});
