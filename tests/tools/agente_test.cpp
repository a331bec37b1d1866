// The agent's side for real agents: `chiave esegui` and `chiave mcp` against the stand-in relay and
// vault server, with a device in this process that decides. The secrets must never show on any
// output stream of chiave, nor of the command it runs, in any common encoding.
#include <sys/prctl.h>

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <csignal>

#include "core/motore/aiuti_richieste.h"

namespace olmavanti::prova {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Values chosen so that their base64 and URL-encoded forms differ from the plain text.
const std::string kPassword = "S3gr€to lungo/+=?&";
const std::string kUtente = "utente-del-deploy";

Json semeVault() {
    Json s = Json::parse(R"({
  "account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"], "rsa": 4}],
  "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
  "voci": [{"nome": "web/stripe", "raccolte": ["web"], "uri": "https://stripe.com"},
           {"nome": "web/db", "raccolte": ["web"], "password": "pg-segreta-del-db"}]
})");
    s["voci"][0]["username"] = kUtente;
    s["voci"][0]["password"] = kPassword;
    return s;
}

// Every form in which a value might leak: plain, base64 (both alphabets, with and without
// padding) and URL-encoded.
std::vector<std::string> formeDi(const std::string& v) {
    const QByteArray b = QByteArray::fromStdString(v);
    std::vector<std::string> out = {v};
    for (auto o : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        out.push_back(b.toBase64(o).toStdString());
        out.push_back(b.toBase64(o | QByteArray::OmitTrailingEquals).toStdString());
    }
    out.push_back(QUrl::toPercentEncoding(q(v)).toStdString());
    return out;
}

void nessunSegreto(const std::string& dove, const std::string& testo) {
    for (const std::string& v : {kPassword, kUtente})
        for (const std::string& f : formeDi(v))
            EXPECT_EQ(testo.find(f), std::string::npos) << dove << " mostra «" << f << "»:\n" << testo;
}

// chiave run with the common options before the command's own arguments.
class Processo {
public:
    Processo(const QString& programma, const QStringList& argomenti) {
        _p.setProcessChannelMode(QProcess::SeparateChannels);
        _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _p.start(programma, argomenti);
        if (!_p.waitForStarted(5000)) throw std::runtime_error(programma.toStdString() + " non parte");
    }
    ~Processo() {
        if (_p.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(_p.processId()), SIGKILL);
        _p.waitForFinished(3000);
    }
    int fine(std::chrono::milliseconds limite = 60s) {
        attendi([&] { return _p.state() == QProcess::NotRunning; }, limite);
        leggi();
        if (_p.state() != QProcess::NotRunning) return -1;
        return _p.exitStatus() == QProcess::NormalExit ? _p.exitCode() : -1;
    }
    const std::string& uscita() {
        leggi();
        return _out;
    }
    const std::string& errori() {
        leggi();
        return _err;
    }
    bool vivo() const { return _p.state() != QProcess::NotRunning; }

private:
    void leggi() {
        _out += _p.readAllStandardOutput().toStdString();
        _err += _p.readAllStandardError().toStdString();
    }
    QProcess _p;
    std::string _out, _err;
};

// Anna's device (the vault unlocked, owner of the group and of the project web) and her agent's
// computer, paired.
struct Agenti : ::testing::Test {
    static inline VaultVero* vaultServer = nullptr;
    static void SetUpTestSuite() { vaultServer = new VaultVero(semeVault()); }
    static void TearDownTestSuite() {
        delete vaultServer;
        vaultServer = nullptr;
    }

    std::shared_ptr<const Firmatario> chiaveA = nuovaChiave();
    std::unique_ptr<PostinoVero> postino;
    std::unique_ptr<DispositivoVault> A;
    QTemporaryDir agente;

    void SetUp() override {
        postino = std::make_unique<PostinoVero>(QStringList{"--genesi", q(chiaveA->pub())});
        A = std::make_unique<DispositivoVault>(postino->url(), vaultServer->base(), "portatile di Anna", chiaveA);
        esegui(A->motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
        esegui(A->motore->creaProgetto("web", std::nullopt));
        esegui(A->motore->avvia());
        ASSERT_TRUE(attendi([&] { return A->motore->collegato; }));
        Chiave abbina(postino->url(), agente.path(),
                      {"abbina", "--nome", "pc di build", "--persona", "anna@gruppo.it"});
        std::optional<Abbinamento> a;
        ASSERT_TRUE(attendi([&] {
            if (!A->motore->abbinamenti.empty()) a = A->motore->abbinamenti.begin()->second;
            return a.has_value();
        }));
        esegui(A->motore->approvaAbbinamento(*a));
        ASSERT_EQ(abbina.fine(), 0) << abbina.errori();
    }
    void TearDown() override {
        A.reset();
        postino.reset();
    }
    QStringList comuni() const {
        return {"--postino", q(postino->url()), "--cartella", agente.path(), "--attesa", "30"};
    }
    std::unique_ptr<Processo> chiave(const QString& comando, const QStringList& opzioni,
                                     const QStringList& figlio = {}) {
        QStringList a = QStringList{comando} + opzioni + comuni();
        if (!figlio.isEmpty()) a += QStringList{"--"} + figlio;
        return std::make_unique<Processo>(QStringLiteral(OLMAVANTI_DIR_BIN "/chiave"), a);
    }
    QString file(const QString& nome, const QByteArray& testo) {
        const QString percorso = agente.filePath(nome);
        QFile f(percorso);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("file non scrivibile");
        f.write(testo);
        return percorso;
    }
};

// A shell script that writes the values in every form, and one of them a byte at a time so that
// it reaches chiave across several reads.
const QString kScriptChePerde = QStringLiteral(
    R"(printf 'pw=%s\n' "$PW"; printf '%s' "$PW" | base64; printf '%s' "$PW" | base64 | tr '+/' '-_' | tr -d '=';
python3 -c 'import os,urllib.parse;print(urllib.parse.quote(os.environ["PW"],safe=""))';
printf '%s' "$PW" | while IFS= read -r -n1 c; do printf '%s' "$c"; sleep 0.02; done; echo;
printf 'utente=%s\n' "$UTENTE" >&2; echo fine; exit 7)");

TEST_F(Agenti, EseguiUsaIValoriSenzaMaiMostrarli) {
    const QString sessione = agente.filePath("sessione.json");
    const QString ambiente = file("deploy.env", "# credenziali del deploy\n\nUTENTE=olmavanti://web/stripe#username\n");
    auto p = chiave("esegui",
                    {"--motivo", "deploy del sito", "--sessione", sessione, "--env", "PW=web/stripe#password",
                     "--file-env", ambiente},
                    {"/bin/bash", "-c", kScriptChePerde});
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << p->errori();
    // One request for the item, with both of its fields.
    EXPECT_EQ(r->voce, "web/stripe");
    EXPECT_EQ(r->campi, (std::vector<std::string>{"password", "username"}));
    EXPECT_EQ(r->motivo, "deploy del sito");
    EXPECT_EQ(A->motore->richieste.size(), 1u);
    // The agent prints the session's code as soon as the request is out: the one the card shows.
    const std::string codice = "codice di sessione: " + codiceSessione(r->bustaPub);
    EXPECT_TRUE(attendi([&] { return p->errori().find(codice) != std::string::npos; })) << p->errori();

    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"sessione-minuti", 30})));
    ASSERT_EQ(p->fine(), 7) << p->errori();
    EXPECT_NE(p->errori().find("approvata da Anna (sessione-minuti), valida fino alle"), std::string::npos)
        << p->errori();
    EXPECT_NE(p->uscita().find("pw=[nascosto]\n"), std::string::npos) << p->uscita();
    EXPECT_NE(p->errori().find("utente=[nascosto]\n"), std::string::npos) << p->errori();
    EXPECT_NE(p->uscita().find("fine\n"), std::string::npos) << "what follows a value still comes through";
    nessunSegreto("stdout", p->uscita());
    nessunSegreto("stderr", p->errori());
    // Nothing kept on disk but the computer's key and the session.
    EXPECT_EQ(QDir(agente.path()).entryList(QDir::Files), QStringList({"chiave.json", "deploy.env", "sessione.json"}));

    // Within the 30 minutes the same session is served without asking anyone; a child ended by a
    // signal gives 128 + its number.
    auto ancora = chiave("esegui", {"--sessione", sessione, "--env", "PW=web/stripe#password"},
                         {"/bin/sh", "-c", "printf '%s' \"$PW\"; kill -TERM $$"});
    EXPECT_EQ(ancora->fine(), 128 + SIGTERM) << ancora->errori();
    EXPECT_EQ(ancora->uscita(), "[nascosto]");
    EXPECT_NE(ancora->errori().find("servita dal permesso"), std::string::npos) << ancora->errori();
    EXPECT_TRUE(A->motore->richieste.empty());
}

TEST_F(Agenti, UnaVoceCheNonEsisteArrivaConIlPercheDelRifiuto) {
    auto p = chiave("esegui", {"--env", "PW=web/strpe#password"}, {"/bin/echo", "non deve partire"});
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << p->errori();
    ASSERT_TRUE(r->problema);
    EXPECT_FALSE(r->voceTrovata);
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"rifiuta", 0})));
    EXPECT_EQ(p->fine(), 3);
    EXPECT_EQ(p->uscita(), "");
    // Who refused and the reason the device knew, not just "refused".
    EXPECT_NE(p->errori().find("rifiutata da Anna: " + *r->problema), std::string::npos) << p->errori();
}

TEST_F(Agenti, IngressiSbagliatiEUnFiglioCheNonParte) {
    struct Caso {
        QStringList opzioni, figlio;
        const char* errore;
    };
    const QString malfatto = file("rotto.env", "# ok\nPW=web/stripe#password\n");
    const QString senzaCampo = file("senza.env", "PW=olmavanti://web/stripe\n");
    for (const Caso& c : std::initializer_list<Caso>{
             {{"--env", "PW=web/stripe"}, {"true"}, "serve VOCE#CAMPO"},
             {{"--env", "1PW=web/stripe#password"}, {"true"}, "nome di variabile non valido"},
             {{"--file-env", malfatto}, {"true"}, "rotto.env:2: il valore deve cominciare con olmavanti://"},
             {{"--file-env", senzaCampo}, {"true"}, "senza.env:1: serve VOCE#CAMPO"},
             {{"--env", "PW=web/stripe#password"}, {}, "esegui vuole il comando dopo --"},
             {{"--env", "A=web/stripe#password", "--env", "A=web/stripe#username"}, {"true"}, "data due volte: A"}}) {
        auto p = chiave("esegui", c.opzioni, c.figlio);
        EXPECT_EQ(p->fine(), 2) << c.errore;
        EXPECT_NE(p->errori().find(c.errore), std::string::npos) << p->errori();
    }
    EXPECT_TRUE(A->motore->richieste.empty()) << "bad input asks nobody";

    // Granted, but the command does not exist; then the relay goes away while the child runs.
    const QString sessione = agente.filePath("s.json");
    auto p = chiave("esegui", {"--sessione", sessione, "--env", "PW=web/stripe#password"}, {"/nessun/comando/qui"});
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << p->errori();
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"sessione-minuti", 15})));
    EXPECT_EQ(p->fine(), 1);
    EXPECT_NE(p->errori().find("impossibile avviare «/nessun/comando/qui»"), std::string::npos) << p->errori();
    nessunSegreto("stderr", p->errori());

    auto lungo = chiave("esegui", {"--sessione", sessione, "--env", "PW=web/stripe#password"},
                        {"/bin/sh", "-c", "sleep 1; echo \"$PW\"; exit 5"});
    ASSERT_TRUE(attendi([&] { return lungo->errori().find("servita dal permesso") != std::string::npos; }))
        << lungo->errori();
    postino->ferma();
    EXPECT_EQ(lungo->fine(), 5) << lungo->errori();
    EXPECT_EQ(lungo->uscita(), "[nascosto]\n");
}

// A real MCP client (the official SDK, in Node) drives `chiave mcp` while this device decides:
// names catalogue and the project's item approved, a missing item refused, proposals approved.
// cliente.mjs is the 1.x SDK over the initialize handshake, cliente2.mjs the 2.x one pinned to the
// stateless revision.
class ClienteMcp : public Agenti, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClienteMcp, IlClienteMcpUfficiale) {
    const QString cartellaMcp = QStringLiteral(OLMAVANTI_DIR_PROVE "/tools/mcp");
    if (!QFileInfo::exists(cartellaMcp + "/node_modules/@modelcontextprotocol/sdk/package.json") ||
        !QFileInfo::exists(cartellaMcp + "/node_modules/@modelcontextprotocol/client/package.json")) {
        // Both clients' tests may start at once: one installs, the other waits for it and then
        // finds the modules there (npm ci empties node_modules first).
        QProcess npm;
        npm.setWorkingDirectory(cartellaMcp);
        npm.start(QStringLiteral("flock"),
                  {QStringLiteral("node_modules.lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("test -f node_modules/@modelcontextprotocol/sdk/package.json && "
                                  "test -f node_modules/@modelcontextprotocol/client/package.json || "
                                  "npm ci --no-audit --no-fund")});
        ASSERT_TRUE(npm.waitForFinished(240000)) << "npm ci non finisce";
        ASSERT_EQ(npm.exitCode(), 0) << npm.readAllStandardError().toStdString();
    }
    QStringList argomenti = {cartellaMcp + "/" + QString::fromLatin1(GetParam()),
                             QStringLiteral(OLMAVANTI_DIR_BIN "/chiave")};
    argomenti += comuni();
    Processo cliente(QStringLiteral("node"), argomenti);
    std::set<std::string> visti;
    attendi(
        [&] {
            for (const auto& [id, r] : std::map(A->motore->richieste)) {
                if (!visti.insert(id).second) continue;
                // web/db is left waiting: the client withdraws that call.
                if (r->voce == "web/db") continue;
                const Scelta s = r->problema     ? Scelta{"rifiuta", 0}
                                 : r->soloNomi() ? Scelta{"una-volta", 0}
                                                 : Scelta{"sessione-minuti", 30};
                esegui(A->motore->decidi(id, s));
            }
            for (const auto& [id, p] : std::map(A->motore->proposte))
                if (visti.insert(id).second) esegui(A->motore->decidiProposta(id, true));
            return !cliente.vivo();
        },
        120s);
    EXPECT_EQ(cliente.fine(1s), 0) << cliente.uscita() << cliente.errori();
    EXPECT_NE(cliente.uscita().find("tutto bene"), std::string::npos) << cliente.uscita() << cliente.errori();
    nessunSegreto("the MCP client's log", cliente.uscita());
}

INSTANTIATE_TEST_SUITE_P(Sdk, ClienteMcp, ::testing::Values("cliente.mjs", "cliente2.mjs"),
                         [](const auto& i) { return std::string(i.param) == "cliente2.mjs" ? "Sdk2" : "Sdk1"; });

// The answers of `chiave mcp` to raw lines written at once, after standard input ends: by id,
// and those without one.
struct RisposteMcp {
    std::vector<Json> senzaId;
    std::map<int, Json> perId;
};
RisposteMcp mcpGrezzo(const QStringList& opzioni, const QByteArray& righe) {
    QProcess p;
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p.start(QStringLiteral(OLMAVANTI_DIR_BIN "/chiave"), QStringList{"mcp"} + opzioni);
    if (!p.waitForStarted(5000)) throw std::runtime_error("chiave mcp non parte");
    p.write(righe);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    RisposteMcp out;
    for (const QByteArray& riga : p.readAllStandardOutput().split('\n')) {
        if (riga.isEmpty()) continue;
        const Json r = Json::parse(riga.toStdString());
        if (r["id"].is_null())
            out.senzaId.push_back(r);
        else
            out.perId[r["id"].get<int>()] = r;
    }
    return out;
}

// What a client that is not well-behaved gets: JSON-RPC errors, one per line, and the server
// still serving after them.
TEST_F(Agenti, McpMessaggiSbagliati) {
    auto [senzaId, perId] = mcpGrezzo(
        comuni(),
        "{non json\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"risorse/elenca\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"apri_cassaforte\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"chiedi_voce\","
        "\"arguments\":{\"voce\":\"web/stripe\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2024-01-01\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n");
    // Answers by id; a ping is answered at once, ahead of the calls waiting their turn.
    ASSERT_EQ(senzaId.size(), 2u);
    EXPECT_EQ(senzaId[0]["error"]["code"], -32700) << senzaId[0];
    EXPECT_EQ(senzaId[1]["error"]["code"], -32600) << senzaId[1];
    ASSERT_EQ(perId.size(), 6u);
    EXPECT_EQ(perId[2]["error"]["code"], -32600) << perId[2];
    EXPECT_EQ(perId[3]["error"]["code"], -32601) << perId[3];
    EXPECT_EQ(perId[4]["error"]["code"], -32602) << perId[4];
    // A tool's own failure is a result the agent reads.
    EXPECT_EQ(perId[5]["result"]["isError"], true) << perId[5];
    EXPECT_EQ(perId[6]["result"]["protocolVersion"], "2025-11-25") << "an unknown revision gets the latest";
    EXPECT_EQ(perId[7]["result"], Json::object());
}

// The stateless revision request by request, on one connection with the handshake revisions:
// what each request names decides how it is served.
TEST_F(Agenti, McpSenzaStatoRichiestaPerRichiesta) {
    const std::string busta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                              R"("io.modelcontextprotocol/clientCapabilities":{},"progressToken":1})";
    auto riga = [](int id, const std::string& metodo, const std::string& params) {
        return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + metodo + "\",\"params\":{" +
               params + "}}\n";
    };
    const std::string righe =
        riga(1, "server/discover", busta) + riga(2, "tools/list", busta) +
        riga(3, "tools/call", busta + R"(,"name":"chiedi_voce","arguments":{"voce":"web/stripe"})") +
        riga(4, "tools/call", busta + R"(,"name":"apri_cassaforte")") +
        riga(5, "tools/list",
             R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01",)"
             R"("io.modelcontextprotocol/clientCapabilities":{}})") +
        riga(6, "tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})") +
        riga(7, "tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":20260728})") +
        riga(8, "ping", busta) + riga(9, "server/discover", "") +
        riga(10, "initialize", R"("protocolVersion":"2026-07-28")") + riga(11, "tools/list", "") + riga(12, "ping", "");
    auto [senzaId, perId] = mcpGrezzo(comuni(), QByteArray::fromStdString(righe));
    EXPECT_TRUE(senzaId.empty());
    ASSERT_EQ(perId.size(), 12u);
    const Json chiSono = {{"name", "chiave"}, {"title", "Olmavanti chiave"}, {"version", "0.4.1"}};
    // Every stateless result says it is complete and who answered; the lists say how long they hold.
    for (int id : {1, 2, 3}) {
        EXPECT_EQ(perId[id]["result"]["resultType"], "complete") << perId[id];
        EXPECT_EQ(perId[id]["result"]["_meta"]["io.modelcontextprotocol/serverInfo"], chiSono) << perId[id];
    }
    for (int id : {1, 2}) {
        EXPECT_TRUE(perId[id]["result"]["ttlMs"].is_number_unsigned()) << perId[id];
        EXPECT_EQ(perId[id]["result"]["cacheScope"], "private") << perId[id];
    }
    EXPECT_EQ(perId[1]["result"]["supportedVersions"], Json::array({"2026-07-28"}));
    EXPECT_TRUE(perId[1]["result"]["capabilities"].contains("tools")) << perId[1];
    EXPECT_EQ(perId[2]["result"]["tools"].size(), 4u);
    EXPECT_EQ(perId[3]["result"]["isError"], true) << perId[3];
    EXPECT_EQ(perId[4]["error"]["code"], -32602) << perId[4];
    // A revision not spoken here: the error lists those that are.
    EXPECT_EQ(perId[5]["error"]["code"], -32022) << perId[5];
    EXPECT_EQ(perId[5]["error"]["data"]["requested"], "2099-01-01");
    EXPECT_EQ(perId[5]["error"]["data"]["supported"], Json::array({"2026-07-28", "2025-11-25", "2025-06-18"}));
    // Without the client's capabilities, or with a revision that is not text: bad parameters.
    EXPECT_EQ(perId[6]["error"]["code"], -32602) << perId[6];
    EXPECT_EQ(perId[7]["error"]["code"], -32602) << perId[7];
    // The stateless revision has no ping; server/discover exists only in it.
    EXPECT_EQ(perId[8]["error"]["code"], -32601) << perId[8];
    EXPECT_EQ(perId[9]["error"]["code"], -32601) << perId[9];
    // The handshake never hands out the stateless revision, and its answers stay as they were.
    EXPECT_EQ(perId[10]["result"]["protocolVersion"], "2025-11-25") << perId[10];
    EXPECT_FALSE(perId[11]["result"].contains("resultType")) << perId[11];
    EXPECT_FALSE(perId[11]["result"].contains("_meta")) << perId[11];
    EXPECT_EQ(perId[12]["result"], Json::object());
    EXPECT_TRUE(A->motore->richieste.empty()) << "nothing reached the devices";
}

}  // namespace
}  // namespace olmavanti::prova
