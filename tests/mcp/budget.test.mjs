// The result budget as an agent host meets it, with the official MCP SDK
// client against the stand-in service: results within --max-result-bytes,
// listings continued exactly once, large objects cut, --result-dir files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { lstatSync, mkdirSync, readFileSync, readdirSync, symlinkSync, chmodSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { APP, DEMO_KEY, ORDERS, SERVER, connect, control, home, serviceEnv } from './support.mjs';

const CLI = join(dirname(SERVER), 'velmora');
const DEFAULT_BUDGET = 32768;

async function withServer(args, body) {
  const { client } = await connect(args);
  try {
    return await body(client);
  } finally {
    await client.close();
  }
}

// The envelope of a result, checked to keep its text and its structured
// content within `budget` and to say the same in both.
function withinBudget(result, budget) {
  const text = result.content[0];
  assert.equal(text.type, 'text');
  assert.ok(Buffer.byteLength(text.text) <= budget, `text of ${Buffer.byteLength(text.text)} bytes`);
  const structured = Buffer.byteLength(JSON.stringify(result.structuredContent));
  assert.ok(structured <= budget, `structured content of ${structured} bytes`);
  assert.deepEqual(JSON.parse(text.text), result.structuredContent);
  return result.structuredContent;
}

// Calls a listing again and again with the cursor each result hands on (the
// continuation of a cut result, else the service's own where `nextCursor` says
// so), and answers every row id in the order shown, the number of calls and
// the last result.
async function walk(client, name, args, budget, next) {
  const ids = [];
  let cursor;
  for (let calls = 1; calls <= 2000; calls++) {
    const result = await client.callTool({ name, arguments: cursor === undefined ? args : { ...args, cursor } });
    assert.equal(result.isError, undefined, JSON.stringify(result).slice(0, 400));
    const shown = withinBudget(result, budget);
    ids.push(...shown.data.rows.map((row) => row.id));
    const cut = shown.meta.cut;
    if (cut) {
      assert.equal(cut.reason, 'maxResultBytes');
      assert.equal(cut.maxResultBytes, budget);
      assert.equal(cut.rowsShown, shown.data.rows.length);
      if (cut.cursor !== undefined) {
        assert.ok(cut.hint.includes(cut.cursor));
        if ('nextCursor' in shown.data) assert.equal(shown.data.nextCursor, cut.cursor);
      } else {
        // Only the result that shows the last row goes without a continuation.
        assert.equal(next(shown) ?? undefined, undefined);
      }
    }
    cursor = next(shown);
    if (cursor === undefined) return { ids, calls, last: shown };
  }
  assert.fail('the walk did not end');
}

const continuation = (shown) => shown.meta.cut?.cursor;
const anyCursor = (shown) => shown.meta.cut?.cursor ?? shown.data.nextCursor ?? undefined;

// Every Orders row in the service's order, from one result under a budget it fits in.
async function allOrders() {
  return withServer(['--max-result-bytes', '16777216'], async (client) => {
    const whole = withinBudget(await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, all: true } }), 16777216);
    assert.equal(whole.meta.cut, undefined);
    assert.equal(whole.data.rows.length, 2500);
    return whole.data.rows.map((row) => row.id);
  });
}

test('a listing over the budget shows the rows that fit; its continuations show every row once, in order', async () => {
  const reference = await allOrders();
  const cases = [
    { what: 'all: true at the smallest budget', budget: 4096, args: { tableId: ORDERS, all: true }, next: continuation },
    { what: 'all: true at the default budget', budget: DEFAULT_BUDGET, args: { tableId: ORDERS, all: true }, next: continuation },
    { what: 'pages of 200 at the default budget', budget: DEFAULT_BUDGET, args: { tableId: ORDERS, limit: 200 }, next: anyCursor },
  ];
  for (const c of cases) {
    const flags = c.budget === DEFAULT_BUDGET ? [] : ['--max-result-bytes', String(c.budget)];
    const { ids, calls } = await withServer(flags, (client) => walk(client, 'record_list', c.args, c.budget, c.next));
    assert.deepEqual(ids, reference, c.what);
    assert.ok(calls > 2500 * 400 / c.budget, `${c.what}: ${calls} calls`);
  }
});

// A page of members of the given widths, each row as compact JSON that many bytes long.
function memberPage(widths) {
  const rows = widths.map((width, n) => {
    const row = { id: String(1795000000000000001n + BigInt(n)), name: `Member ${n}`, email: '' };
    row.email = 'm'.repeat(width - JSON.stringify(row).length);
    return row;
  });
  return { code: 'OK', success: true, message: 'ok', data: { rows, total: rows.length, pageNo: 1, pageSize: 20 } };
}

test('rows as wide as the budget or wider are shown one a call, cut, and the walk ends at the last row', async () => {
  const wide = (budget) => 2 * budget + 1000;
  const records = (rowBytes) => ({ match: { path: '/open/v1/tables/*' }, pages: { pages: 3, rowsPerPage: 4, rowBytes }, times: -1 });
  const recordIds = Array.from({ length: 12 }, (_, n) => String(1900000000000000001n + BigInt(n)));
  const cases = [
    { what: 'record_list pages of rows wider than the smallest budget', budget: 4096, name: 'record_list',
      args: { tableId: ORDERS, limit: 4 }, script: records(wide(4096)), ids: recordIds, next: anyCursor },
    { what: 'record_list all: true of rows as wide as an odd budget', budget: 5003, name: 'record_list',
      args: { tableId: ORDERS, all: true }, script: records(5003), ids: recordIds, next: continuation },
    { what: 'member_list of rows wider than the default budget', budget: DEFAULT_BUDGET, name: 'member_list',
      args: {}, script: { match: { path: '/open/v1/members/page-query' }, json: memberPage(Array(5).fill(wide(DEFAULT_BUDGET))), times: -1 },
      ids: memberPage([100, 100, 100, 100, 100]).data.rows.map((row) => row.id), next: continuation },
  ];
  for (const c of cases) {
    const flags = c.budget === DEFAULT_BUDGET ? [] : ['--max-result-bytes', String(c.budget)];
    await withServer(flags, async (client) => {
      await control('POST', '/__script', [c.script]);
      const { ids, calls, last } = await walk(client, c.name, c.args, c.budget, c.next);
      assert.deepEqual(ids, c.ids, c.what);
      assert.equal(calls, c.ids.length, c.what);
      // The last row is shown cut, with no cursor, and the service's own end of the listing.
      assert.ok(last.meta.cut.leftOut.length > 0, c.what);
      assert.equal(last.meta.cut.cursor, undefined, c.what);
      assert.equal(last.data.nextCursor ?? null, null, c.what);
    });
  }
});

test('a numbered-page listing gains a cursor and is continued exactly once within its page', async () => {
  await withServer(['--max-result-bytes', '4096'], async (client) => {
    const { tools } = await client.listTools();
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    assert.equal(byName.table_list.inputSchema.properties.cursor.type, 'string');
    // Thirty wide tables, made before the walk, so that the listing does not change under it.
    for (let n = 0; n < 30; n++) {
      const made = await client.callTool({ name: 'table_create',
        arguments: { appId: APP, name: `Wide ${n}`, description: `${n} `.padEnd(500, 'd') } });
      assert.equal(made.isError, undefined);
    }
    const args = { appId: APP, pageSize: 200 };
    const { ids, calls } = await walk(client, 'table_list', args, 4096, continuation);
    assert.ok(calls >= 4, `${calls} calls`);
    assert.equal(ids.length, 33);
    assert.equal(new Set(ids).size, 33);
    const pageQueries = (await control('GET', '/__requests')).filter((r) => r.path.endsWith('/tables/page-query'));
    assert.equal(pageQueries.length, calls);
    // The continuation is the server's own: never sent to the service.
    for (const query of pageQueries) assert.equal(JSON.parse(query.body).cursor, undefined);
  });
});

test('a continued walk fetches only the pages its budget needs, and stops at the row bound with a continuation', async () => {
  await withServer([], async (client) => {
    // 60 pages of 200 rows of about 100 bytes: 12,000 rows, past the 10,000-row bound.
    await control('POST', '/__script', [{ match: { path: '/open/v1/tables/*' },
      pages: { pages: 60, rowsPerPage: 200, rowBytes: 100 }, times: -1 }]);
    const sentCursors = async () => (await control('GET', '/__requests')).map((r) => JSON.parse(r.body).cursor ?? null);
    let cursor;
    let seen = 0;
    for (let call = 0; call < 3; call++) {
      const before = (await sentCursors()).length;
      const args = { tableId: ORDERS, all: true, ...(cursor ? { cursor } : {}) };
      const shown = withinBudget(await client.callTool({ name: 'record_list', arguments: args }), DEFAULT_BUDGET);
      const fetched = (await sentCursors()).slice(before);
      // 20 KB pages: the budget is full within the second page, and a
      // continuation first fetches the page it stopped in again.
      assert.ok(fetched.length <= 3, `call ${call} fetched ${fetched.length} pages`);
      assert.equal(shown.data.rows[0].id, String(1900000000000000001n + BigInt(seen)));
      seen += shown.data.rows.length;
      cursor = shown.meta.cut.cursor;
    }
  });
  await withServer(['--max-result-bytes', '16777216'], async (client) => {
    await control('POST', '/__script', [{ match: { path: '/open/v1/tables/*' },
      pages: { pages: 60, rowsPerPage: 200, rowBytes: 100 }, times: -1 }]);
    const first = withinBudget(await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, all: true } }), 16777216);
    assert.equal(first.data.rows.length, 10000);
    assert.equal(first.meta.cut.rowsShown, 10000);
    const rest = withinBudget(await client.callTool({ name: 'record_list',
      arguments: { tableId: ORDERS, all: true, cursor: first.meta.cut.cursor } }), 16777216);
    assert.equal(rest.meta.cut, undefined);
    assert.equal(rest.data.rows.length, 2000);
    assert.equal(rest.data.rows[0].id, '1900000000000010001');
  });
});

test('a continuation used with other arguments, altered or foreign is refused and nothing is sent', async () => {
  await withServer(['--max-result-bytes', '4096'], async (client) => {
    const first = withinBudget(await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 50 } }), 4096);
    const cursor = first.meta.cut.cursor;
    assert.match(cursor, /^vmc1\.[A-Za-z0-9_-]+$/);
    assert.ok(!cursor.includes(DEMO_KEY));
    await control('POST', '/__reset', {});
    const cases = [
      { what: 'other arguments', name: 'record_list', args: { tableId: ORDERS, limit: 20, cursor } },
      { what: 'another tool', name: 'view_list', args: { tableId: ORDERS, limit: 50, cursor } },
      { what: 'altered', name: 'record_list', args: { tableId: ORDERS, limit: 50, cursor: cursor.slice(0, -2) + (cursor.endsWith('AA') ? 'BB' : 'AA') } },
      { what: 'no continuation of this server', name: 'table_list', args: { appId: APP, cursor: 'page-2' } },
    ];
    for (const c of cases) {
      const result = await client.callTool({ name: c.name, arguments: c.args });
      assert.equal(result.isError, true, c.what);
      const refused = withinBudget(result, 4096);
      assert.equal(refused.error.code, 'INVALID_ARGUMENT', c.what);
      assert.equal(refused.error.details.member, 'cursor', c.what);
      assert.match(refused.error.message, /^cursor (belongs to another call|is malformed|is not a continuation)/, c.what);
    }
    assert.deepEqual(await control('GET', '/__requests'), []);
  });
});

test('a large object is cut where it is largest, stays valid JSON within the budget, and says how to get it whole', async () => {
  const options = Array.from({ length: 250 }, (_, n) => ({ id: `opt-${n}`, name: `Option ${n}` }));
  const table = { id: ORDERS, name: 'Orders', description: '说明'.repeat(4000),
    fields: [{ id: 'f1', options: [] }, { id: 'f2', options: [] }, { id: 'f3', options }] };
  const cases = [
    { what: 'a long list inside one element', budget: 4096,
      script: { json: { code: 'OK', success: true, message: 'ok', data: table } },
      leftOut: ['data.fields[2].options', 'data.description'] },
    { what: 'a 20 MiB answer', budget: DEFAULT_BUDGET, script: { bodyBytes: 20971520 }, leftOut: ['data.padding'] },
  ];
  for (const c of cases) {
    const flags = c.budget === DEFAULT_BUDGET ? [] : ['--max-result-bytes', String(c.budget)];
    await withServer(flags, async (client) => {
      await control('POST', '/__script', [{ match: { path: `/open/v1/tables/${ORDERS}` }, ...c.script }]);
      const shown = withinBudget(await client.callTool({ name: 'table_get', arguments: { id: ORDERS } }), c.budget);
      assert.equal(shown.ok, true, c.what);
      const cut = shown.meta.cut;
      assert.equal(cut.maxResultBytes, c.budget, c.what);
      assert.deepEqual(cut.leftOut.map((entry) => entry.path).sort(), [...c.leftOut].sort(), c.what);
      for (const entry of cut.leftOut) {
        if (entry.path === 'data.fields[2].options') {
          assert.equal(entry.total, 250);
          assert.equal(shown.data.fields[2].options.length, entry.kept);
          assert.deepEqual(shown.data.fields[2].options, options.slice(0, entry.kept));
        } else {
          assert.ok(entry.keptBytes < entry.totalBytes, c.what);
        }
      }
      assert.match(cut.hint, /--result-dir/);
      assert.match(cut.hint, /--max-result-bytes/);
      assert.match(cut.hint, /select/);
    });
  }
});

test('an object of 10,000 members (19.7 MiB) keeps the first that fit, as an answer and as an error body', async () => {
  // Each member is 2,066 bytes as compact JSON with its comma.
  const fill = 'x'.repeat(2066 - '"m00000":"",'.length);
  const names = Array.from({ length: 10000 }, (_, n) => `m${String(n).padStart(5, '0')}`);
  const wide = `{${names.map((name) => `"${name}":"${fill}"`).join(',')}}`;
  const cases = [
    { what: 'an answer', status: 200, path: 'data', part: (shown) => shown.data,
      body: `{"code":"OK","success":true,"message":"ok","data":${wide}}` },
    { what: 'an error body', status: 422, path: 'error.details', part: (shown) => shown.error.details,
      body: `{"code":"VALIDATION_FAILED","success":false,"message":"bad","data":{"requestId":"req-9","details":${wide}}}` },
  ];
  await withServer([], async (client) => {
    for (const c of cases) {
      await control('POST', '/__script', [{ match: { path: `/open/v1/tables/${ORDERS}` }, status: c.status, body: c.body }]);
      const result = await client.callTool({ name: 'table_get', arguments: { id: ORDERS } });
      assert.equal(result.isError, c.status === 200 ? undefined : true, c.what);
      const shown = withinBudget(result, DEFAULT_BUDGET);
      if (c.status !== 200) assert.equal(shown.error.code, 'VALIDATION_FAILED', c.what);
      const kept = Object.keys(c.part(shown));
      // The first members, whole and in order, and not room for one more.
      assert.deepEqual(kept, names.slice(0, kept.length), c.what);
      assert.ok(kept.length > 0 && Object.values(c.part(shown)).every((value) => value === fill), c.what);
      assert.ok(Buffer.byteLength(result.content[0].text) + 2066 > DEFAULT_BUDGET, c.what);
      assert.deepEqual(shown.meta.cut.leftOut, [{ path: c.path, kept: kept.length, total: 10000 }], c.what);
    }
  });
});

test('--result-dir keeps a result over the budget whole in a private file the result links to', async () => {
  const dir = join(home, 'results', 'kept');
  await withServer(['--result-dir', dir], async (client) => {
    assert.equal(lstatSync(dir).mode & 0o777, 0o700);
    const result = await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, all: true } });
    // The same call from the command line, with the same request ids from the service.
    await control('POST', '/__reset', {});
    const cli = spawnSync(CLI, ['record', 'list', '--table', ORDERS, '--all'], { env: serviceEnv(), maxBuffer: 64 << 20 });
    assert.equal(cli.status, 0, String(cli.stderr));
    const shown = withinBudget(result, DEFAULT_BUDGET);
    const file = shown.meta.cut.file;
    assert.equal(dirname(file), dir);
    assert.ok(shown.meta.cut.hint.includes(file));
    assert.equal(lstatSync(file).mode & 0o777, 0o600);
    // What the command line prints for the same call, byte for byte.
    assert.ok(readFileSync(file).equals(cli.stdout));
    const link = result.content[1];
    assert.deepEqual(Object.keys(link).sort(), ['mimeType', 'name', 'size', 'type', 'uri']);
    assert.equal(link.type, 'resource_link');
    assert.equal(fileURLToPath(link.uri), file);
    assert.equal(link.mimeType, 'application/json');
    assert.equal(link.size, cli.stdout.length);
    assert.equal(shown.meta.cut.fileHolds, 'whole');
    // A continuation writes only what it fetched, and a result that fits writes nothing.
    await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, all: true, cursor: shown.meta.cut.cursor } });
    const small = await client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 3 } });
    assert.equal(small.content.length, 1);
    assert.equal(small.structuredContent.meta.cut, undefined);
    assert.equal(readdirSync(dir).length, 2);
  });
});

test('a continuation keeps only the rows it read, from its first row shown on, and says which part the file holds', async () => {
  const dir = join(home, 'results', 'parts');
  await withServer(['--max-result-bytes', '4096', '--result-dir', dir], async (client) => {
    const args = { tableId: ORDERS, all: true };
    const first = withinBudget(await client.callTool({ name: 'record_list', arguments: args }), 4096);
    assert.equal(first.meta.cut.fileHolds, 'whole');
    assert.ok(first.meta.cut.hint.endsWith(` The whole result is in the file ${first.meta.cut.file}.`));
    const next = withinBudget(await client.callTool({ name: 'record_list',
      arguments: { ...args, cursor: first.meta.cut.cursor } }), 4096);
    const cut = next.meta.cut;
    const kept = JSON.parse(readFileSync(cut.file));
    // The service's first page, as the command line prints it, from the first row not shown before.
    const cli = spawnSync(CLI, ['record', 'list', '--table', ORDERS], { env: serviceEnv(), maxBuffer: 64 << 20 });
    assert.equal(cli.status, 0, String(cli.stderr));
    const rest = JSON.parse(cli.stdout).data.rows.slice(first.meta.cut.rowsShown);
    assert.deepEqual(kept.data.rows, rest);
    assert.equal(kept.data.rows[0].id, next.data.rows[0].id);
    assert.equal(kept.data.rowCount, rest.length);
    assert.equal(kept.meta.rowCount, rest.length);
    assert.deepEqual(cut.fileHolds, { firstRowId: rest[0].id, rows: rest.length });
    assert.ok(!cut.hint.includes('whole result is in'), cut.hint);
    assert.ok(cut.hint.endsWith(` The file ${cut.file} holds only part of the result: the ${rest.length} rows ` +
      `from the first row shown here (id ${rest[0].id}) on.`), cut.hint);
  });
});

test('one page read as it arrives is kept as the command line prints it, and a continuation keeps the rows it read', async () => {
  const dir = join(home, 'results', 'page');
  await withServer(['--max-result-bytes', '4096', '--result-dir', dir], async (client) => {
    const args = { tableId: ORDERS };
    const first = withinBudget(await client.callTool({ name: 'record_list', arguments: args }), 4096);
    await control('POST', '/__reset', {});
    const cli = spawnSync(CLI, ['record', 'list', '--table', ORDERS], { env: serviceEnv(), maxBuffer: 64 << 20 });
    assert.equal(cli.status, 0, String(cli.stderr));
    assert.equal(first.meta.cut.fileHolds, 'whole');
    assert.ok(readFileSync(first.meta.cut.file).equals(cli.stdout));
    const next = withinBudget(await client.callTool({ name: 'record_list',
      arguments: { ...args, cursor: first.meta.cut.cursor } }), 4096);
    const kept = JSON.parse(readFileSync(next.meta.cut.file));
    const rest = JSON.parse(cli.stdout).data.rows.slice(first.meta.cut.rowsShown);
    assert.deepEqual(kept.data.rows, rest);
    assert.equal(kept.data.rows[0].id, next.data.rows[0].id);
    assert.deepEqual(next.meta.cut.fileHolds, { firstRowId: rest[0].id, rows: rest.length });
  });
});

test('the server refuses to start with a budget out of range or an unsafe --result-dir', () => {
  const open = join(home, 'open');
  mkdirSync(open);
  chmodSync(open, 0o777);
  const target = join(home, 'target');
  mkdirSync(target, { mode: 0o700 });
  const link = join(home, 'link');
  symlinkSync(target, link);
  const cases = [
    { args: ['--max-result-bytes', '4095'], says: /--max-result-bytes必须为4096～16777216的整数/ },
    { args: ['--max-result-bytes', '16777217'], says: /4096～16777216/ },
    { args: ['--max-result-bytes', '32k'], says: /4096～16777216/ },
    { args: ['--result-dir', open], says: /--result-dir .*组或其他用户可写/ },
    { args: ['--result-dir', link], says: /--result-dir .*符号链接/ },
    { args: ['--result-dir', join(home, 'link', 'inner')], says: null },
  ];
  for (const c of cases) {
    const run = spawnSync(SERVER, c.args, { env: serviceEnv(), input: '' });
    if (c.says === null) {
      // Only the last element must not be a link: a directory made inside one is the user's choice.
      assert.equal(run.status, 0, String(run.stderr));
      continue;
    }
    assert.equal(run.status, 2, c.args.join(' '));
    const line = JSON.parse(String(run.stderr));
    assert.equal(line.error.code, 'INVALID_ARGUMENT');
    assert.match(line.error.message, c.says);
  }
});
