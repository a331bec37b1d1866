// The official SDK's 2.x client against `chiave mcp`, pinned to the stateless revision 2026-07-28
// (no initialize: server/discover, then every request names its revision in "_meta"), run by
// tests/tools/agente_test.cpp while a device of the group decides (percorso.mjs).
//   node cliente2.mjs CHIAVE [options for chiave...]
import assert from "node:assert/strict";
import { Client, ProtocolError } from "@modelcontextprotocol/client";
import { StdioClientTransport } from "@modelcontextprotocol/client/stdio";
import { parametriChiave, percorso } from "./percorso.mjs";

const REVISIONE = "2026-07-28";
const trasporto = new StdioClientTransport(parametriChiave());
// What goes over the wire each way, to check that it is this revision's and not a fallback.
const inviati = [];
const ricevuti = [];
const invia = trasporto.send.bind(trasporto);
trasporto.send = (m, o) => {
  inviati.push(m);
  return invia(m, o);
};
const cliente = new Client(
  { name: "prova-olmavanti-2", version: "2.0.0" },
  { versionNegotiation: { mode: { pin: REVISIONE } } },
);
await cliente.connect(trasporto);
const riceve = trasporto.onmessage;
trasporto.onmessage = (m, extra) => {
  ricevuti.push(m);
  riceve(m, extra);
};
const negoziata = cliente.getNegotiatedProtocolVersion();
assert.equal(negoziata, REVISIONE);
assert.equal(cliente.getServerVersion()?.name, "chiave");
assert.ok(cliente.getServerCapabilities()?.tools, JSON.stringify(cliente.getServerCapabilities()));

const codice = await percorso({
  chiama: (p, o) => cliente.callTool(p, o),
  elenca: () => cliente.listTools(undefined, { cacheMode: "bypass" }),
  ping: null, // the revision has no ping
  erroreProtocollo: (e) => e instanceof ProtocolError,
});

// The instructions came from server/discover, which the client asks of a process of its own:
// a session code in them would be that process's, not the one the person is shown.
const istruzioni = cliente.getInstructions() ?? "";
for (const c of istruzioni.match(/\b[A-Z2-7]{3} [A-Z2-7]{3}\b/g) ?? []) assert.equal(c, codice, istruzioni);

await cliente.close();

// On the wire: no handshake, every request carrying the revision and the capabilities, every
// result saying it is complete and who answered.
const richieste = inviati.filter((m) => "method" in m && "id" in m);
assert.ok(richieste.length >= 10, JSON.stringify(richieste));
for (const m of richieste) {
  assert.notEqual(m.method, "initialize");
  assert.equal(m.params?._meta?.["io.modelcontextprotocol/protocolVersion"], REVISIONE, JSON.stringify(m));
  assert.equal(typeof m.params._meta["io.modelcontextprotocol/clientCapabilities"], "object", JSON.stringify(m));
}
assert.ok(inviati.some((m) => m.method === "notifications/cancelled"), "the withdrawn call was cancelled");
const risultati = ricevuti.filter((m) => "result" in m);
assert.ok(risultati.length >= 8, JSON.stringify(ricevuti));
for (const m of risultati) {
  assert.equal(m.result.resultType, "complete", JSON.stringify(m));
  assert.equal(m.result._meta?.["io.modelcontextprotocol/serverInfo"]?.name, "chiave", JSON.stringify(m));
}
assert.ok(ricevuti.some((m) => m.method === "notifications/progress"), "progress reached the client");
console.log("revisione: " + negoziata);
console.log("tutto bene");
