// `tarrydex mcp` driven by the protocol's official TypeScript client against
// the reference service: the handshake, the tools and their schemas, every
// tool online and offline, the resources, a cancelled call, sessions, and
// lines that are no message. Run by ctest (see cmake/modules/77-mcp.cmake)
// with TARRYDEX_BIN, TARRYDEX_SERVICE and TARRYDEX_SOURCE_DIR set.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const BIN = process.env.TARRYDEX_BIN;
const SERVICE = process.env.TARRYDEX_SERVICE;
const SEED = path.join(process.env.TARRYDEX_SOURCE_DIR, "tests/fixtures/service_seed.json");
const RAIN = "a1b2c3d4-1111-4aaa-8aaa-000000000001";  // open, high priority
const BREAD = "b7e8f9a0-3333-4ccc-8ccc-000000000003"; // done

let service;
let api;
const roots = [];

// A throwaway user: its own homes, no session bus, the service's address.
function sandbox(apiUrl = api) {
  const root = mkdtempSync(path.join(tmpdir(), "tarrydex-mcp-"));
  roots.push(root);
  const env = {
    HOME: path.join(root, "home"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    TARRYDEX_API_URL: apiUrl,
  };
  for (const v of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) if (process.env[v]) env[v] = process.env[v];
  return env;
}

function run(env, args, input) {
  const r = spawnSync(BIN, args, { env, input, encoding: "utf8" });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

async function login(env, email = "ada@tarrydex.test", password = "correct horse") {
  const res = await fetch(`${api}/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify({ email, password }),
  });
  const { token } = await res.json();
  const r = run(env, ["login", "--with-token"], token + "\n");
  assert.equal(r.status, 0, r.stderr);
}

async function control(what, body) {
  const res = await fetch(`${api.replace(/\/api$/, "")}/__test__/${what}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  assert.equal(res.status, 200);
}

async function requests() {
  const res = await fetch(`${api.replace(/\/api$/, "")}/__test__/requests`);
  return res.json();
}

async function connect(env) {
  const transport = new StdioClientTransport({ command: BIN, args: ["mcp"], env, stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (d) => (stderr += d));
  const client = new Client({ name: "tarrydex-tests", version: "1.0.0" });
  const errors = [];
  client.onerror = (e) => errors.push(e);
  await client.connect(transport);
  return { client, errors, stderr: () => stderr, close: () => client.close() };
}

// The server as a plain process, for what the client would never send.
function raw(env) {
  const child = spawn(BIN, ["mcp"], { env, stdio: ["pipe", "pipe", "pipe"] });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on("line", (l) => {
    lines.push(l);
    for (const w of waiters.splice(0)) w();
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    child,
    lines,
    exited,
    stderr: () => stderr,
    send: (m) => child.stdin.write((typeof m === "string" ? m : JSON.stringify(m)) + "\n"),
    async line(n) {
      while (lines.length < n) await new Promise((r) => waiters.push(r));
      return JSON.parse(lines[n - 1]);
    },
  };
}

const init = (id, version = "2025-11-25") => ({
  jsonrpc: "2.0",
  id,
  method: "initialize",
  params: { protocolVersion: version, capabilities: {}, clientInfo: { name: "raw", version: "1" } },
});

before(async () => {
  service = spawn(SERVICE, ["--port", "0", "--host", "127.0.0.1", "--seed", SEED, "--test-control"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const first = await new Promise((resolve) => createInterface({ input: service.stdout }).once("line", resolve));
  const port = first.match(/:(\d+)$/)[1];
  api = `http://localhost:${port}/api`;
});

after(() => {
  service?.kill("SIGTERM");
  for (const r of roots) rmSync(r, { recursive: true, force: true });
});

test("the handshake, the tools and their input schemas", async () => {
  const env = sandbox();
  await login(env);
  const s = await connect(env);
  try {
    assert.equal(s.client.getServerVersion().name, "tarrydex");
    assert.ok(s.client.getServerCapabilities().tools);
    assert.ok(s.client.getServerCapabilities().resources);
    await s.client.ping();
    const { tools } = await s.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ["list_ideas", "search_ideas", "show_idea", "set_idea_state"]);
    const ajv = new Ajv({ strict: true, allErrors: true });
    const schema = Object.fromEntries(tools.map((t) => [t.name, t]));
    for (const t of tools) {
      assert.ok(t.description.length > 40, t.name);
      assert.equal(t.inputSchema.type, "object");
      assert.equal(t.inputSchema.additionalProperties, false);
      ajv.compile(t.inputSchema);
      ajv.compile(t.outputSchema);
    }
    assert.deepEqual(Object.keys(schema.list_ideas.inputSchema.properties),
                     ["sort", "limit", "all", "state", "priority", "due_before", "overdue", "since"]);
    assert.deepEqual(schema.list_ideas.inputSchema.properties.sort.enum, ["smart", "priority", "newest", "oldest"]);
    assert.deepEqual(schema.list_ideas.inputSchema.properties.priority.items.enum, ["high", "medium", "low", "none"]);
    assert.deepEqual(schema.search_ideas.inputSchema.required, ["query"]);
    assert.deepEqual(schema.show_idea.inputSchema.required, ["uuid"]);
    assert.deepEqual(schema.set_idea_state.inputSchema.required, ["uuid", "state"]);
    assert.deepEqual(schema.set_idea_state.inputSchema.properties.state.enum, ["open", "done"]);
    // What the schemas accept is what the server accepts.
    const valid = ajv.compile(schema.list_ideas.inputSchema);
    assert.ok(valid({ sort: "newest", limit: 2, priority: ["none"], due_before: "2030-01-01" }));
    assert.ok(!valid({ limit: 0 }));
    assert.ok(!valid({ colour: "red" }));
    for (const t of tools.filter((t) => t.name !== "set_idea_state")) assert.equal(t.annotations.readOnlyHint, true);
    assert.equal(schema.set_idea_state.annotations.readOnlyHint, false);
    assert.equal(schema.set_idea_state.annotations.idempotentHint, true);
    assert.equal(schema.set_idea_state.annotations.destructiveHint, false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("every tool online gives what the command gives", async () => {
  const env = sandbox();
  await login(env);
  const s = await connect(env);
  try {
    const call = (name, args) => s.client.callTool({ name, arguments: args });
    // The client checks each structuredContent against the tool's output schema.
    for (const [args, cli] of [
      [{}, ["list", "--json"]],
      [{ limit: 1, sort: "newest" }, ["list", "--json", "--limit", "1", "--sort", "newest"]],
      [{ state: "done" }, ["list", "--json", "--state", "done"]],
      [{ priority: ["high", "none"], since: "2025-03-02" }, ["list", "--json", "--priority", "high,none", "--since", "2025-03-02"]],
      [{ overdue: true }, ["list", "--json", "--overdue"]],
    ]) {
      const r = await call("list_ideas", args);
      const c = run(env, cli);
      assert.equal(c.status, 0, c.stderr);
      assert.equal(r.isError, false);
      assert.equal(r.content[1].text + "\n", c.stdout, JSON.stringify(args));
      assert.deepEqual(r.structuredContent.ideas, JSON.parse(c.stdout));
      assert.equal(r.structuredContent.count, r.structuredContent.ideas.length);
      assert.equal(r.structuredContent.from_cache, false);
    }
    const all = await call("list_ideas", { all: true });
    assert.equal(all.structuredContent.count, 3);
    assert.equal(all.content[0].text, "3 ideas.");

    const found = await call("search_ideas", { query: "straßenfest" });
    assert.equal(found.content[1].text + "\n", run(env, ["search", "--json", "straßenfest"]).stdout);
    assert.equal(found.structuredContent.count, 1);
    const none = await call("search_ideas", { query: "no such thing" });
    assert.equal(none.content[0].text, "No ideas found.");

    const shown = await call("show_idea", { uuid: "a1b2c3d4-11" });
    assert.equal(shown.content[0].text, run(env, ["show", "--markdown", "a1b2c3d4-11"]).stdout);
    assert.equal(shown.structuredContent.idea.uuid, RAIN);
    assert.equal(shown.structuredContent.markdown, shown.content[0].text);
    const missing = await call("show_idea", { uuid: "ffffffff" });
    assert.equal(missing.isError, true);
    const notFound = run(env, ["show", "ffffffff"]).stderr;
    assert.equal(missing.content[0].text, notFound.slice(notFound.indexOf("Error: ") + 7).trim());

    // set_idea_state changes only what needs changing: two calls, one toggle.
    const before = (await requests()).filter((q) => q.method === "POST").length;
    const first = await call("set_idea_state", { uuid: RAIN, state: "done" });
    assert.equal(first.structuredContent.changed, true);
    assert.equal(first.structuredContent.state, "done");
    assert.equal(first.content[0].text, "Marked as done: Rain barrel");
    const again = await call("set_idea_state", { uuid: RAIN, state: "done" });
    assert.equal(again.structuredContent.changed, false);
    assert.equal(again.content[0].text, "Already done: Rain barrel");
    const reopened = await call("set_idea_state", { uuid: RAIN, state: "open" });
    assert.equal(reopened.structuredContent.changed, true);
    assert.equal(reopened.content[0].text, "Unmarked: Rain barrel");
    assert.equal((await requests()).filter((q) => q.method === "POST").length - before, 2);

    // Wrong arguments are the tool's errors, for the model to correct.
    const wrong = await call("list_ideas", { sort: "random" });
    assert.equal(wrong.isError, true);
    assert.match(wrong.content[0].text, /`sort` must be one of: smart, priority, newest, oldest/);
    await assert.rejects(call("no_such_tool", {}), /Unknown tool/);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("resources: the cached ideas, and any idea by the template", async () => {
  const env = sandbox();
  await login(env);
  run(env, ["list"]);  // fills the cache
  const s = await connect(env);
  try {
    const { resources } = await s.client.listResources();
    assert.deepEqual(resources.map((r) => r.uri).sort(),
                     ["a1b2c3d4-1111-4aaa-8aaa-000000000001", "a1b2c3d4-2222-4bbb-8bbb-000000000002",
                      "b7e8f9a0-3333-4ccc-8ccc-000000000003"].map((u) => `tarrydex://idea/${u}`));
    assert.ok(resources.every((r) => r.mimeType === "text/markdown"));
    const { resourceTemplates } = await s.client.listResourceTemplates();
    assert.equal(resourceTemplates[0].uriTemplate, "tarrydex://idea/{uuid}");
    const read = await s.client.readResource({ uri: `tarrydex://idea/${BREAD}` });
    assert.equal(read.contents[0].text, run(env, ["show", "--markdown", BREAD]).stdout);
    await assert.rejects(s.client.readResource({ uri: "tarrydex://idea/ffffffff" }), /-32002/);
    await assert.rejects(s.client.readResource({ uri: "file:///etc/passwd" }), /-32002/);
  } finally {
    await s.close();
  }
});

test("offline: the reading tools answer from the cache and say so", async () => {
  const online = sandbox();
  await login(online);
  run(online, ["list"]);
  // The same user, with the service out of reach.
  const env = { ...online, TARRYDEX_API_URL: "http://127.0.0.1:9/api" };
  const s = await connect(env);
  try {
    const listed = await s.client.callTool({ name: "list_ideas", arguments: {} });
    assert.equal(listed.isError, false);
    assert.equal(listed.structuredContent.from_cache, true);
    assert.match(listed.content[0].text, /^offline — showing cached data \(last synced .*\)\n3 ideas\.$/);
    const found = await s.client.callTool({ name: "search_ideas", arguments: { query: "sourdough" } });
    assert.equal(found.structuredContent.from_cache, true);
    assert.match(found.content[0].text, /^offline — searching cached data/);
    assert.equal(found.structuredContent.ideas[0].uuid, BREAD);
    const shown = await s.client.callTool({ name: "show_idea", arguments: { uuid: BREAD } });
    assert.equal(shown.structuredContent.from_cache, true);
    assert.equal(shown.content[0].text, "offline — showing cached data");
    const changed = await s.client.callTool({ name: "set_idea_state", arguments: { uuid: BREAD, state: "open" } });
    assert.equal(changed.isError, true);
  } finally {
    await s.close();
  }
  // Without a cache there is nothing to answer with.
  const bare = sandbox();
  await login(bare);
  const b = await connect({ ...bare, TARRYDEX_API_URL: "http://127.0.0.1:9/api" });
  try {
    const r = await b.client.callTool({ name: "list_ideas", arguments: {} });
    assert.equal(r.isError, true);
    // The command's error report, its causes on one line.
    const report = run({ ...bare, TARRYDEX_API_URL: "http://127.0.0.1:9/api" }, ["list"]).stderr;
    const error = report.slice(report.indexOf("Error: ") + "Error: ".length).trim();
    assert.equal(r.content[0].text, error.replace(/\n\s*(Caused by: )?/g, ": "));
  } finally {
    await b.close();
  }
});

test("sessions: not logged in, and a rejected token forgotten", async () => {
  const nobody = sandbox();
  const n = await connect(nobody);
  try {
    const r = await n.client.callTool({ name: "list_ideas", arguments: {} });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "Not logged in. Run `tarrydex login` first.");
  } finally {
    await n.close();
  }
  const env = sandbox();
  await login(env);
  const s = await connect(env);
  try {
    await control("override", { method: "GET", path: "/api/ideas", status: 401, body: '{"message":"Unauthenticated."}',
                                content_type: "application/json" });
    const r = await s.client.callTool({ name: "list_ideas", arguments: {} });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "Session expired. Please run `tarrydex login` again.");
    const later = await s.client.callTool({ name: "show_idea", arguments: { uuid: RAIN } });
    assert.equal(later.content[0].text, "Not logged in. Run `tarrydex login` first.");
    assert.match(run(env, ["status"]).stdout, /^Token: +none/m);
  } finally {
    await control("reset");
    await s.close();
  }
});

test("a cancelled call is given up at once and not answered", async () => {
  const env = sandbox();
  await login(env);
  const s = await connect(env);
  try {
    await control("override", { method: "GET", path: "/api/ideas", status: 200, body: '{"data":[]}',
                                content_type: "application/json", delay_ms: 1500 });
    const abort = new AbortController();
    const slow = s.client.callTool({ name: "list_ideas", arguments: {} }, undefined, { signal: abort.signal });
    await new Promise((r) => setTimeout(r, 300));
    const started = Date.now();
    abort.abort("changed my mind");
    await assert.rejects(slow);
    await s.client.ping();
    const shown = await s.client.callTool({ name: "show_idea", arguments: { uuid: RAIN } });
    assert.equal(shown.isError, false);
    assert.ok(Date.now() - started < 2000, `answered ${Date.now() - started} ms after the cancel`);
    // Nothing comes for the cancelled call once the slow answer has arrived
    // (the client reports a response to a call it no longer waits for).
    await new Promise((r) => setTimeout(r, 1700));
    assert.deepEqual(s.errors, []);
  } finally {
    await control("reset");
    await s.close();
  }
});

test("lines that are no message, versions, and the end of input", async () => {
  const env = sandbox();
  await login(env);
  const p = raw(env);
  p.send(init(1, "2025-03-26"));
  assert.equal((await p.line(1)).result.protocolVersion, "2025-03-26");
  p.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  p.send("this is not json");
  assert.equal((await p.line(2)).error.code, -32700);
  // Over 4 MiB: refused and skipped without being read whole.
  const big = "x".repeat(1 << 20);
  for (let k = 0; k < 5; ++k) p.child.stdin.write(big);
  p.send("");
  const over = await p.line(3);
  assert.equal(over.error.code, -32600);
  assert.match(over.error.message, /at most 4194304 bytes/);
  p.send({ jsonrpc: "2.0", id: 4, method: "no/such/method" });
  assert.equal((await p.line(4)).error.code, -32601);
  p.send({ jsonrpc: "2.0", id: 5, method: "tools/call", params: { arguments: {} } });
  assert.equal((await p.line(5)).error.code, -32602);
  p.send([{ jsonrpc: "2.0", id: 6, method: "ping" }]);
  assert.equal((await p.line(6)).error.code, -32600);
  // Answers still come for what was asked before the input ended.
  p.send({ jsonrpc: "2.0", id: 7, method: "tools/call", params: { name: "list_ideas", arguments: { limit: 1 } } });
  p.child.stdin.end();
  assert.equal((await p.line(7)).id, 7);
  const { code } = await p.exited;
  assert.equal(code, 0);
  assert.equal(p.lines.length, 7);
  for (const l of p.lines) assert.equal(JSON.parse(l).jsonrpc, "2.0");

  const other = raw(env);
  other.send(init(1, "1999-01-01"));
  assert.equal((await other.line(1)).result.protocolVersion, "2025-11-25");
  other.child.stdin.end();
  assert.equal((await other.exited).code, 0);
});

test("SIGTERM and SIGINT stop the server with nothing written after its last message", async () => {
  const env = sandbox();
  await login(env);
  for (const signal of ["SIGTERM", "SIGINT"]) {
    const p = raw(env);
    p.send(init(1));
    await p.line(1);
    await control("override", { method: "GET", path: "/api/ideas", status: 200, body: '{"data":[]}',
                                content_type: "application/json", delay_ms: 3000 });
    p.send({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "list_ideas", arguments: {} } });
    await new Promise((r) => setTimeout(r, 300));
    const started = Date.now();
    p.child.kill(signal);
    const ended = await p.exited;
    assert.equal(ended.signal, signal);
    assert.ok(Date.now() - started < 1500);
    assert.equal(p.lines.length, 1);
    await control("reset");
  }
});
