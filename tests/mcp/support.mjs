// What the SDK client test files share. Importing this module starts the
// stand-in service before a file's first test and stops it after its last,
// with a HOME of the file's own; connect() starts velmora-mcp against it.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const SOURCE = process.env.VELMORA_SOURCE ?? join(import.meta.dirname, '..', '..');
export const SERVER = process.env.VELMORA_MCP_BIN ?? join(SOURCE, 'build', 'velmora-mcp');
export const DEMO_KEY = 'vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO';
// The app and its Orders table the stand-in service starts with.
export const APP = '1792000000000000001';
export const ORDERS = '1793000000000000001';

// Set once the service is up; an importer reads the values as they are then
// (module bindings are live), so use them inside tests, not at load time.
export let base;
export let home;
let sandbox;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'velmora-mcp-'));
  sandbox = spawn('python3', [join(SOURCE, 'sandbox', 'server.py'), '--port', '0'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const line = await new Promise((resolve) => createInterface({ input: sandbox.stdout }).once('line', resolve));
  assert.match(line, /^listening on /);
  base = line.slice('listening on '.length);
});

after(() => {
  sandbox.kill();
  rmSync(home, { recursive: true, force: true });
});

// The service's root, where its /__ control endpoints are.
export const serviceRoot = () => base.slice(0, -'/api'.length);

export async function control(method, path, payload) {
  const answer = await fetch(serviceRoot() + path, { method, body: payload === undefined ? undefined : JSON.stringify(payload) });
  return answer.json();
}

// What velmora-mcp and velmora are started with: only the service and the key.
export const serviceEnv = () => ({ PATH: process.env.PATH, HOME: home, VELMORA_API_URL: base, VELMORA_API_KEY: DEMO_KEY });

// A client of a fresh velmora-mcp against the service reset to its start,
// with the server's log so far and the client's errors (a response to a
// request it no longer waits for shows there).
export async function connect(args = []) {
  await control('POST', '/__reset', {});
  const transport = new StdioClientTransport({ command: SERVER, args, env: serviceEnv(), stderr: 'pipe' });
  let log = '';
  transport.stderr.on('data', (chunk) => { log += chunk; });
  const client = new Client({ name: 'velmora-sdk-test', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error.message);
  await client.connect(transport);
  return { client, log: () => log, errors };
}
