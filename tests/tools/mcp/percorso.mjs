// The scenario both MCP clients run against `chiave mcp`, while a device of the group decides:
// the names catalogue and the project's items are approved, a missing item is refused, proposals
// are approved, and web/db is left waiting. `c` adapts the client at hand:
//   chiama(params, options)  a tools/call (options: onprogress, signal)
//   elenca()                 a tools/list
//   ping()                   a ping, or null where the revision has none
//   erroreProtocollo(e)      whether e is the client's JSON-RPC error
import assert from "node:assert/strict";

export const SEGRETO = "S3gr€to lungo/+=?&";

// The stdio transport's parameters for `chiave mcp`, from this script's arguments:
//   node cliente*.mjs CHIAVE [options for chiave...]
export function parametriChiave() {
  const [chiave, ...opzioni] = process.argv.slice(2);
  return { command: chiave, args: ["mcp", ...opzioni], env: { ...process.env }, stderr: "inherit" };
}

const mostra = (nome, r) => console.log(nome + ": " + JSON.stringify(r));
// Nothing the agent did not ask to see may carry the secret.
const senzaSegreto = (r) => assert.ok(!JSON.stringify(r).includes(SEGRETO), JSON.stringify(r));

// Returns the session code the results carried.
export async function percorso(c) {
  const { tools } = await c.elenca();
  assert.deepEqual(tools.map((t) => t.name).sort(), ["chiedi_voce", "elenca_voci", "esegui_con_voci", "proponi_modifiche"]);
  for (const t of tools) assert.equal(t.inputSchema.type, "object", t.name);

  // The names catalogue of the project.
  const elenco = await c.chiama({ name: "elenca_voci", arguments: { progetto: "web", motivo: "scegliere" } });
  mostra("elenca_voci", elenco);
  assert.equal(elenco.isError, false);
  assert.equal(elenco.structuredContent.esito, "approvata");
  assert.ok(elenco.structuredContent.voci.some((v) => v.nome === "web/stripe"), JSON.stringify(elenco));

  // An item approved for 30 minutes of this session, with progress while the person decides;
  // without rivela the values stay out of the result.
  const progressi = [];
  const chiesta = await c.chiama(
    { name: "chiedi_voce", arguments: { voce: "web/stripe", campi: ["password", "username"], motivo: "deploy" } },
    { onprogress: (p) => progressi.push(p) },
  );
  mostra("chiedi_voce", chiesta);
  assert.equal(chiesta.isError, false);
  assert.equal(chiesta.structuredContent.esito, "approvata");
  assert.equal(chiesta.structuredContent.da, "Anna");
  assert.equal(chiesta.structuredContent.modo, "sessione-minuti");
  assert.ok(chiesta.structuredContent.scade > Date.now() / 1000);
  assert.match(chiesta.structuredContent.codice_sessione, /^[A-Z2-7]{3} [A-Z2-7]{3}$/);
  assert.deepEqual(chiesta.structuredContent.campi, ["password", "username"]);
  senzaSegreto(chiesta);
  assert.ok(progressi.length > 0, "no progress while waiting");

  // The same session within the permission: served at once, and revealed because asked.
  const rivelata = await c.chiama({
    name: "chiedi_voce",
    arguments: { voce: "web/stripe", campi: ["password"], motivo: "deploy", rivela: true },
  });
  assert.equal(rivelata.structuredContent.valori.password, SEGRETO);
  assert.ok(rivelata.structuredContent.dal_permesso);

  // A command run with the value: its output comes back masked.
  const eseguita = await c.chiama({
    name: "esegui_con_voci",
    arguments: {
      comando: ["/bin/sh", "-c", 'echo "pw=$PW"; printf %s "$PW" | base64; echo errore >&2; exit 3'],
      variabili: { PW: "web/stripe#password" },
      motivo: "deploy",
    },
  });
  mostra("esegui_con_voci", eseguita);
  assert.equal(eseguita.structuredContent.codice_uscita, 3);
  assert.match(eseguita.structuredContent.uscita, /^pw=\[nascosto\]\n\[nascosto\]\n$/);
  assert.equal(eseguita.structuredContent.errori, "errore\n");
  senzaSegreto(eseguita);

  // An item that does not exist: refused, with who and why.
  const mancante = await c.chiama({
    name: "chiedi_voce",
    arguments: { voce: "web/strpe", campi: ["password"], motivo: "deploy" },
  });
  mostra("mancante", mancante);
  assert.equal(mancante.structuredContent.esito, "rifiutata");
  assert.equal(mancante.structuredContent.da, "Anna");
  assert.ok(mancante.structuredContent.perche.length > 0);
  assert.notEqual(mancante.structuredContent.perche, "rifiutata da Anna", "the device's reason is passed on");

  // A proposal, approved by an owner.
  const proposta = await c.chiama({
    name: "proponi_modifiche",
    arguments: {
      azioni: [{ tipo: "ambito+", dati: { creato: 1, nome: "infra", proposta: "x", raccolta: null } }],
      motivo: "serve un progetto",
    },
  });
  mostra("proponi_modifiche", proposta);
  assert.equal(proposta.structuredContent.esito, "approvata");

  // An unknown tool is a JSON-RPC error.
  await assert.rejects(c.chiama({ name: "apri_cassaforte", arguments: {} }), (e) => c.erroreProtocollo(e) && e.code === -32602);

  // A wait the client withdraws: the server answers nothing for it and goes on serving.
  await assert.rejects(
    c.chiama(
      { name: "chiedi_voce", arguments: { voce: "web/db", campi: ["password"], motivo: "backup" } },
      { signal: AbortSignal.timeout(1500) },
    ),
  );
  if (c.ping) await c.ping();
  const dopo = await c.elenca();
  assert.equal(dopo.tools.length, 4);
  return chiesta.structuredContent.codice_sessione;
}
