// Drives one `tarrydex mcp` over its standard input and output: the
// handshake, then CALLS list_ideas calls one after another, each sent once
// the answer to the one before has come. Prints the wall time of the calls
// and the server's CPU time (user + system, from /usr/bin/time).
// Usage: node bench/mcp_calls.mjs TARRYDEX CALLS
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [bin, calls] = [process.argv[2], Number(process.argv[3] ?? 100)];
const child = spawn("/usr/bin/time", ["-f", "cpu %U %S", bin, "mcp"], { stdio: ["pipe", "pipe", "pipe"] });
let stderr = "";
child.stderr.on("data", (d) => (stderr += d));
const waiting = [];
createInterface({ input: child.stdout }).on("line", (line) => waiting.shift()(JSON.parse(line)));
const ask = (message) =>
  new Promise((resolve) => {
    waiting.push(resolve);
    child.stdin.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
  });

const started = process.hrtime.bigint();
await ask({ id: 0, method: "initialize", params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "bench", version: "1" } } });
child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
let shown = 0;
for (let k = 1; k <= calls; ++k) {
  const answer = await ask({ id: k, method: "tools/call", params: { name: "list_ideas", arguments: {} } });
  if (answer.result?.isError !== false) throw new Error(JSON.stringify(answer));
  shown = answer.result.structuredContent.count;
}
child.stdin.end();
await new Promise((resolve) => child.on("exit", resolve));
const wall = Number(process.hrtime.bigint() - started) / 1e9;
const [, user, sys] = stderr.match(/cpu ([\d.]+) ([\d.]+)/).map(Number);
console.log(`mcp ${calls} calls: wall ${wall.toFixed(3)} s, cpu ${(user + sys).toFixed(3)} s, ${shown} ideas each`);
