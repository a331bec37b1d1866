// A real MCP client (the official SDK, 1.x) against `chiave mcp` over the initialize handshake,
// run by tests/tools/agente_test.cpp while a device of the group decides (percorso.mjs).
//   node cliente.mjs CHIAVE [options for chiave...]
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import { parametriChiave, percorso } from "./percorso.mjs";

const trasporto = new StdioClientTransport(parametriChiave());
const cliente = new Client({ name: "prova-olmavanti", version: "1.0.0" });
await cliente.connect(trasporto);
assert.equal(cliente.getServerVersion().name, "chiave");

await percorso({
  chiama: (p, o) => cliente.callTool(p, undefined, o),
  elenca: () => cliente.listTools(),
  ping: () => cliente.ping(),
  erroreProtocollo: (e) => e instanceof McpError,
});

await cliente.close();
console.log("tutto bene");
