// The official MCP SDK client sending several requests at once to velmora-mcp
// against the stand-in service, as agent hosts do: what is answered while a
// slow call runs, what a cancellation reaches, and that every answer reaches
// its own request once. A response to a request the client no longer waits
// for (answered twice, or answered after its cancellation) shows in onerror.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ORDERS, connect, control } from './support.mjs';

const ME = '/open/v1/me';

// The requests the service has seen to paths that contain `path`.
const arrivals = async (path) => (await control('GET', '/__requests')).filter((r) => r.path.includes(path));

// Holds the next `times` identity lookups for `delayMs`.
const holdIdentity = (times, delayMs) => control('POST', '/__script', [{ match: { path: ME }, delayMs, times }]);

// Polls until the service has seen `count` requests to `path`.
async function arrived(path, count) {
  for (let i = 0; i < 300 && (await arrivals(path)).length < count; i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal((await arrivals(path)).length, count, `requests to ${path}`);
}

const whoami = (client, options) => client.callTool({ name: 'auth_whoami', arguments: {} }, undefined, options);
const listOrders = (client, limit) =>
  client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit } });

// The command line's JSON envelope of a result, checked whole.
function envelope(result) {
  assert.equal(result.content.length, 1);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  assert.equal(result.structuredContent.ok, true, result.content[0].text);
  return result.structuredContent;
}

// Settles with the order in which the promises settled.
function settleOrder(named) {
  const order = [];
  return Promise.allSettled(Object.entries(named).map(([name, promise]) =>
    promise.finally(() => order.push(name)))).then(() => order);
}

test('a ping and another call are answered while a slow call runs', async () => {
  const { client, errors } = await connect();
  try {
    await holdIdentity(1, 4000);
    let slowDone = false;
    const slow = whoami(client).finally(() => { slowDone = true; });
    await arrived(ME, 1);
    await client.ping();
    const rows = envelope(await listOrders(client, 2)).data.rows;
    assert.equal(rows.length, 2);
    assert.equal(slowDone, false, 'answered only after the slow call');
    envelope(await slow);
    assert.deepEqual(errors, []);
  } finally {
    await client.close();
  }
});

test('a cancellation ends its own call; the call beside it is answered intact', async () => {
  const { client, log, errors } = await connect();
  try {
    await holdIdentity(2, 3000);
    const abort = new AbortController();
    const kept = whoami(client);
    const dropped = whoami(client, { signal: abort.signal });
    await arrived(ME, 2);
    abort.abort('no longer needed');
    await assert.rejects(dropped);
    const who = envelope(await kept);
    assert.equal(who.meta.operation, 'auth.whoami');
    for (let i = 0; i < 100 && !log().includes('CANCELLED'); i++) await new Promise((r) => setTimeout(r, 20));
    const cancelled = log().split('\n').filter((line) => line.includes('CANCELLED'));
    assert.equal(cancelled.length, 1, log());
    assert.equal(JSON.parse(cancelled[0]).error.exit, 9);
    assert.deepEqual(errors, []);
  } finally {
    await client.close();
  }
});

test('many calls at once each get their own answer, once', async () => {
  const { client, errors } = await connect(['--max-concurrent-calls', '3']);
  try {
    const limits = Array.from({ length: 12 }, (_, i) => 1 + (i % 5));
    const results = await Promise.all(limits.map((limit) => listOrders(client, limit)));
    assert.deepEqual(results.map((result) => envelope(result).data.rows.length), limits);
    await client.ping();
    assert.deepEqual(errors, []);
  } finally {
    await client.close();
  }
});

test('a call beyond the limit waits for a running one, and a cancelled waiting call never runs', async () => {
  const { client, errors } = await connect(['--max-concurrent-calls', '1']);
  try {
    await holdIdentity(1, 2000);
    const abort = new AbortController();
    const slow = whoami(client);
    await arrived(ME, 1);
    const cancelled = client.callTool({ name: 'record_list', arguments: { tableId: ORDERS, limit: 7 } },
      undefined, { signal: abort.signal });
    const waiting = listOrders(client, 3);
    abort.abort('no longer needed');
    await assert.rejects(cancelled);
    assert.deepEqual(await settleOrder({ slow, waiting }), ['slow', 'waiting']);
    assert.equal(envelope(await waiting).data.rows.length, 3);
    const limits = (await arrivals('/records')).map((r) => JSON.parse(r.body).limit);
    assert.deepEqual(limits, [3]);
    await client.ping();
    assert.deepEqual(errors, []);
  } finally {
    await client.close();
  }
});
