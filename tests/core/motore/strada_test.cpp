// The whole road of a request and of a proposal over real sockets on 127.0.0.1: the agent's
// `chiave`, the stand-in relay and the stand-in vault server as child processes, the engine
// in this process with a real vault session. Seals are also opened with python3-nacl.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "aiuti_richieste.h"
#include "aiuto/residui.h"
#include "archivio.h"

namespace olmavanti::prova {
namespace {

// Converts a std::string into a QString for the Qt process and network calls.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

Json semeVault() {
    // The vault server's content. It has one account that belongs to the "Gruppo" organisation,
    // collections "web" and "infra" writable by that account, and two items. One has a custom
    // field "webhook", the other a totp secret.
    return Json::parse(R"({
  "account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"], "rsa": 4}],
  "raccolte": [
    {"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]},
    {"nome": "infra", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}
  ],
  "voci": [
    {"nome": "web/stripe", "raccolte": ["web"], "username": "acct", "password": "sk_1", "uri": "https://stripe.com",
     "campi": {"webhook": "wh_1"}},
    {"nome": "infra/db", "raccolte": ["infra"], "password": "pg", "totp": "JBFHX9CSUMMI2IFV"}
  ]
})");
}

// Runs /usr/bin/python3 -c script with the input on standard input; its standard output.
std::string python(const std::string& script, const std::string& ingresso) {
    // Starts python3 with the script as -c and writes the input to its standard input. Closing the
    // channel lets the script's read return.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), q(script)});
    if (!p.waitForStarted(10000)) throw std::runtime_error("python3 non parte");
    p.write(QByteArray::fromStdString(ingresso));
    p.closeWriteChannel();
    // It waits at most 30 seconds. A hung process is killed and waited for briefly before the
    // throw, so it is not left running.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(3000);
        throw std::runtime_error("python3 non finisce");
    }
    if (p.exitCode() != 0) throw std::runtime_error("python3: " + p.readAllStandardError().toStdString());
    // Any exit other than 0 throws with python's standard error. Otherwise the output is returned
    // with surrounding whitespace trimmed.
    return p.readAllStandardOutput().trimmed().toStdString();
}

// Opens a sealed box with PyNaCl: {"chiave": X25519 secret key, "sigillo"}, both base64url.
Json apriConNacl(const std::string& segretaB64u, const std::string& sigillo) {
    // The b helper restores the padding that base64url leaves out: -len(s) % 4 equal signs, for
    // example one for a 43-character string. The decrypted plaintext is printed and parsed as JSON
    // by the caller.
    const char* script = R"(
import sys, json, base64
from nacl.public import PrivateKey, SealedBox
d = json.load(sys.stdin)
b = lambda s: base64.urlsafe_b64decode(s + '=' * (-len(s) % 4))
print(SealedBox(PrivateKey(b(d['chiave']))).decrypt(b(d['sigillo'])).decode())
)";
    return Json::parse(python(script, Json{{"chiave", segretaB64u}, {"sigillo", sigillo}}.dump()));
}

// The codes of RFC 6238 (SHA-1, 6 digits, 30 s) for now and the previous step, by Python's hmac.
std::vector<std::string> codiciTotp(const std::string& segreto) {
    // It computes the code for the current 30-second step and for the step before. A value made
    // just before a step boundary still matches one of the two.
    const char* script = R"(
import sys, hmac, hashlib, struct, time, base64
k = base64.b32decode(sys.stdin.read().strip())
t = int(time.time()) // 30
for c in (t, t - 1):
    h = hmac.new(k, struct.pack('>q', c), hashlib.sha1).digest()
    o = h[-1] & 15
    print('%06d' % ((struct.unpack('>I', h[o:o+4])[0] & 0x7fffffff) % 1000000))
)";
    const std::string out = python(script, segreto);
    // The trimmed output is "first code, newline, second code". The first six and last six
    // characters are the two codes.
    return {out.substr(0, 6), out.substr(out.size() - 6)};
}

Json payload(const Json& busta) {
    // An envelope carries its payload as base64url JSON under "dati".
    const Bytes d = ub64u(busta["dati"].get<std::string>());
    return Json::parse(d.begin(), d.end());
}

// The payloads of the ledger entries of one type, in order.
std::vector<Json> voci(const Motore& m, const std::string& tipo) {
    // Parses the whole ledger text on each call, so it reflects the ledger at the moment it is
    // called.
    std::vector<Json> out;
    for (const Json& r : Json::parse(m.registro.testo()))
        if (r["busta"]["tipo"] == tipo) out.push_back(payload(r["busta"]));
    return out;
}

std::vector<std::string> eventiStorico(const Motore& m) {
    std::vector<std::string> out;
    // Records without an "evento" key show as "", so the list keeps one entry per history record.
    for (const Json& s : m.storico) out.push_back(s.value("evento", ""));
    return out;
}

// A group founded by Anna's device A (vault unlocked), with the projects web and infra, and
// Anna's agent computer paired through `chiave abbina`.
struct Agente : ::testing::Test {
    // One vault server is shared by all tests of the suite and started once. Derived fixtures can
    // install their own server in its place, and the inherited TearDownTestSuite deletes whichever
    // one is there.
    static inline VaultVero* vaultServer = nullptr;
    static void SetUpTestSuite() { vaultServer = new VaultVero(semeVault()); }
    static void TearDownTestSuite() {
        delete vaultServer;
        vaultServer = nullptr;
    }

    // Device A's key. Its public part is also the genesis key that the relay is started with.
    std::shared_ptr<const Firmatario> chiaveA = nuovaChiave();
    std::unique_ptr<PostinoVero> postino;
    std::unique_ptr<DispositivoVault> A;
    // The folder where `chiave` keeps its key, sessions, tokens and output files.
    QTemporaryDir agente;  // chiave's folder
    std::string pubComputer;

    void SetUp() override {
        // Device A is given the relay's address, the vault server's base and its display name.
        postino = std::make_unique<PostinoVero>(QStringList{"--genesi", q(chiaveA->pub())});
        A = std::make_unique<DispositivoVault>(postino->url(), vaultServer->base(), "portatile di Anna", chiaveA);
        // A founds the group with two projects and starts, and the wait for a connection makes
        // sure it receives pairing messages.
        esegui(A->motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
        esegui(A->motore->creaProgetto("web", std::nullopt));
        esegui(A->motore->creaProgetto("infra", std::nullopt));
        esegui(A->motore->avvia());
        ASSERT_TRUE(attendi([&] { return A->motore->collegato; }));

        // `chiave abbina` runs as a child process and prints a code. The device must see the same
        // code on its pairing request before it approves.
        Chiave abbina(postino->url(), cartella(),
                      {"abbina", "--nome", "pc dell'agente", "--persona", "anna@gruppo.it"});
        ASSERT_TRUE(attendi([&] { return abbina.uscita().find("codice: ") != std::string::npos; }));
        std::optional<Abbinamento> a;
        ASSERT_TRUE(attendi([&] {
            // Pairing requests arrive asynchronously, so it waits until the first one appears on
            // A.
            if (!A->motore->abbinamenti.empty()) a = A->motore->abbinamenti.begin()->second;
            return a.has_value();
        }));
        EXPECT_EQ(a->tipoAbbinamento, "host");
        EXPECT_NE(abbina.uscita().find("codice: " + a->codice), std::string::npos);
        esegui(A->motore->approvaAbbinamento(*a));
        ASSERT_EQ(abbina.fine(), 0) << abbina.errori();
        EXPECT_NE(abbina.uscita().find("abbinato"), std::string::npos);
        // The pairing request carries the computer's public key, which the tests later compare
        // with the request's host.
        pubComputer = a->pub;
        // The computer's key is kept where only its user reads it.
        struct stat s {};
        ASSERT_EQ(::stat((agente.path() + "/chiave.json").toLocal8Bit().constData(), &s), 0);
        // The key file must be exactly 0600, and the folder must grant nothing to group or others.
        EXPECT_EQ(s.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(agente.path().toLocal8Bit().constData(), &s), 0);
        EXPECT_EQ(s.st_mode & 077, 0u);
    }
    void TearDown() override {
        // The device is destroyed before the relay.
        A.reset();
        postino.reset();
    }
    QString cartella() const { return agente.path(); }
    Chiave chiedi(QStringList argomenti) {
        // Every call starts a `chiave chiedi` child against the relay, using the fixture's folder.
        return Chiave(postino->url(), cartella(), QStringList{"chiedi"} + argomenti);
    }
    // The relay's stored requests (a list) or deposits (by permission), read from its database.
    std::optional<Json> delPostino(const QString& nome) {
        // Reads the relay's database directly. "depositi" gives an object keyed by permission id;
        // any other name gives the stored requests as a list. With no rows it returns nullopt.
        postino::Archivio archivio(postino->dati());
        const bool depositi = nome == "depositi";
        const auto righe = archivio.raccolta(depositi ? postino::Raccolta::Depositi : postino::Raccolta::Richieste);
        if (righe.empty()) return std::nullopt;
        Json out = depositi ? Json::object() : Json::array();
        for (const auto& [chiave, valore] : righe) {
            if (depositi)
                out[chiave] = valore;
            else
                out.push_back(valore);
        }
        return out;
    }
    // The session secret kept by chiave in a session file.
    std::string segretaDi(const QString& file) {
        // Throws when the session file is missing, which is also the case when `chiave` did not
        // write one.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("sessione non trovata");
        return Json::parse(f.readAll().toStdString())["segreta"].get<std::string>();
    }
    // The answer stored by the relay for request `id`.
    Json rispostaDelPostino(const std::string& id) {
        // Returns a null Json when the relay holds no request with this id, or holds no requests
        // at all.
        const std::optional<Json> tutte = delPostino("richieste");
        for (const Json& r : tutte.value_or(Json::array()))
            if (r["id"] == id) return r["risposta"];
        return nullptr;
    }
};

TEST_F(Agente, UnaVoltaSoloIValoriChiesti) {
    // Giving a session file lets the test open the sealed answer with the session's secret
    // afterwards.
    const QString sessione = cartella() + "/sessione-1.json";
    Chiave c = chiedi({"web/stripe", "--campi", "username,password", "--motivo", "deploy del sito", "--sessione",
                       sessione, "--etichetta", "claude nel terminale"});
    // Waits for the request to become pending on device A.
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << c.errori();
    EXPECT_EQ(r->voce, "web/stripe");
    // The host's name is the one chosen at pairing, not a name sent with the request.
    EXPECT_EQ(r->hostNome, "pc dell'agente");
    EXPECT_EQ(r->host, pubComputer);
    EXPECT_EQ(r->etichetta, "claude nel terminale");
    EXPECT_EQ(r->motivo, "deploy del sito");
    EXPECT_EQ(r->campi, (std::vector<std::string>{"username", "password"}));
    EXPECT_FALSE(r->problema) << r->problema.value_or("");
    ASSERT_TRUE(r->voceTrovata);
    EXPECT_TRUE(r->daSpiegare);
    EXPECT_GT(r->scade, adesso());

    // A single-use approval. A second decision on the same id returns false, because the request
    // is no longer pending.
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"una-volta", 0})));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"username":"acct","password":"sk_1"})"));
    EXPECT_FALSE(esegui(A->motore->decidi(r->id, {"una-volta", 0})));  // no longer pending

    // No permission, no deposit; the answer says so and its seal holds no token.
    EXPECT_TRUE(voci(*A->motore, "permesso+").empty());
    // A single use creates no permission record in the ledger and leaves nothing deposited at the
    // relay.
    EXPECT_FALSE(delPostino("depositi"));
    const Json risposta = rispostaDelPostino(r->id);
    ASSERT_TRUE(risposta.is_object());
    const Json d = payload(risposta);
    EXPECT_EQ(d["esito"], "approvata");
    EXPECT_EQ(d["modo"], "una-volta");
    EXPECT_TRUE(d["permesso"].is_null());
    EXPECT_TRUE(d["scade"].is_null());
    EXPECT_EQ(d["voce"], "web/stripe");
    // The answer is signed by A's key. Its payload leaves permission and expiry empty.
    EXPECT_EQ(risposta["chiave"], A->io->pub());
    // The seal opens only with the session's X25519 secret, and it holds the request id together
    // with exactly the requested fields.
    const Json sigillo = apriConNacl(segretaDi(sessione), d["sigillo"].get<std::string>());
    EXPECT_EQ(sigillo,
              Json::parse(R"({"richiesta":")" + r->id + R"(","campi":{"username":"acct","password":"sk_1"}})"));

    // The answer record is added to the history asynchronously, after the request record.
    ASSERT_TRUE(attendi(
        [&] { return eventiStorico(*A->motore).size() >= 2 && eventiStorico(*A->motore).back() == "risposta"; }));
    const Json& ultima = A->motore->storico.back();
    EXPECT_EQ(ultima["consegnata"], "web/stripe");
    EXPECT_EQ(ultima["host"], "pc dell'agente");
    EXPECT_EQ(ultima["da"], "anna@gruppo.it");
    const auto spiegate = A->item("voci_spiegate");
    ASSERT_TRUE(spiegate);
    EXPECT_EQ(*spiegate, Json::array({"web/stripe"}));
}

// The same road with an item whose values are random and never sit whole in this test's
// memory: what this process keeps of them once synchronised, and once a request is answered.
struct AgenteResidui : Agente {
    // Two random values, kept masked for the whole test, so their plain form can be searched for
    // in process memory.
    static inline const Mascherato password = casualeMascherato();
    static inline const Mascherato webhook = casualeMascherato();
    static void SetUpTestSuite() {
        std::string t;
        // Reserving up front means appending does not reallocate the buffer. A reallocation could
        // leave an earlier copy of a value in freed memory.
        t.reserve(1024);
        t += R"({"account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],)";
        t += R"("organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"], "rsa": 4}],)";
        t += R"("raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],)";
        t += R"("voci": [{"nome": "web/stripe", "raccolte": ["web"], "username": "acct", "password": ")";
        // Each value is written unmasked straight into the seed text. The text is erased once the
        // server has it.
        aggiungiSmascherato(t, password);
        t += R"(", "campi": {"webhook": ")";
        aggiungiSmascherato(t, webhook);
        t += R"("}}]})";
        vaultServer = new VaultVero(TestoSeme{t});
        cancellaTesto(t);
    }
};

TEST_F(AgenteResidui, IValoriSoloMentreServono) {
    // The memory scan is skipped when the build runs with the address sanitizer.
    SALTA_SCANSIONE_CON_ASAN();
    // Synchronised, nothing used yet.
    EXPECT_EQ(doveSta(password), std::vector<std::string>{});
    // After synchronising, neither value sits in plain form anywhere this process can scan.
    EXPECT_EQ(doveSta(webhook), std::vector<std::string>{});
    {
        // The scan does find a value while it is opened for use.
        const std::optional<Segreto> aperto = A->vault->voci.at(0).apriValore("webhook");
        // While a value is opened for use the scan finds it, which shows the scan works. After the
        // scope closes it is gone again.
        ASSERT_TRUE(aperto);
        EXPECT_FALSE(doveSta(webhook).empty());
    }
    EXPECT_EQ(doveSta(webhook), std::vector<std::string>{});

    // Answered with a lasting choice: the answer's seal and the deposit's.
    const QString uscita = cartella() + "/uscita.json";
    // `chiave` writes its output to a file here, so the value does not pass through this process
    // before the scans.
    Chiave c(postino->url(), cartella(), {"chiedi", "web/stripe", "--campi", "password", "--motivo", "deploy"}, uscita);
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << c.errori();
    EXPECT_FALSE(r->problema) << r->problema.value_or("");
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"sessione-minuti", 30})));
    // Dropping the request pointer releases this test's hold on the request before the memory is
    // scanned.
    r.reset();
    ASSERT_EQ(c.fine(), 0) << c.errori();
    // A lasting choice creates a deposit at the relay. Building it, together with the sealed
    // answer, leaves neither value behind.
    ASSERT_TRUE(delPostino("depositi"));
    EXPECT_EQ(doveSta(password), std::vector<std::string>{});
    EXPECT_EQ(doveSta(webhook), std::vector<std::string>{});

    // The agent did get the value (read only now, after the scans).
    QFile f(uscita);
    // The output file is read only after the scans, so reading it cannot produce a false hit.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Json j = Json::parse(f.readAll().toStdString());
    ASSERT_TRUE(j.contains("password")) << j.dump();
    EXPECT_TRUE(ugualeMascherato(QByteArray::fromStdString(j["password"].get<std::string>()), password));
}

TEST_F(Agente, TrentaMinutiAllaSessionePoiDalDeposito) {
    const QString sessione = cartella() + "/sessione.json";
    const QStringList domanda = {"web/stripe", "--campi", "password,username", "--motivo", "deploy",
                                 "--sessione", sessione};
    Registratore ev(*A->motore);
    {
        // First round: a person picks 30 minutes for this session.
        Chiave c = chiedi(domanda);
        auto r = richiestaSu(*A->motore);
        ASSERT_TRUE(r) << c.errori();
        const std::int64_t prima = adesso();
        EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"sessione-minuti", 30})));
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"password":"sk_1","username":"acct"})"));

        // The permission is bound to the session's sealing key, with no signing key. Its expiry is
        // creato + 1800, that is 30 × 60 seconds. Its id is 16 characters long.
        const auto permessi = voci(*A->motore, "permesso+");
        ASSERT_EQ(permessi.size(), 1u);
        const Json& p = permessi[0];
        EXPECT_EQ(p["voce"], "web/stripe");
        EXPECT_EQ(p["host"], pubComputer);
        EXPECT_EQ(p["modo"], "sessione-minuti");
        EXPECT_EQ(p["soggetto"], (Json{{"tipo", "sessione"}, {"busta_pub", r->bustaPub}, {"firma_pub", nullptr}}));
        EXPECT_GE(p["creato"].get<std::int64_t>(), prima);
        EXPECT_EQ(p["scade"].get<std::int64_t>(), p["creato"].get<std::int64_t>() + 1800);
        EXPECT_EQ(p["richiesta"], r->id);
        EXPECT_EQ(p["campi"], Json::array({"password", "username"}));
        EXPECT_EQ(p["id"].get<std::string>().size(), 16u);
        // The answer tells the agent the permission's id and its expiry.
        const Json d = payload(rispostaDelPostino(r->id));
        EXPECT_EQ(d["permesso"], p["id"]);
        EXPECT_EQ(d["scade"], p["scade"]);
        // Deposited, and the revision remembered.
        EXPECT_TRUE(delPostino("depositi")->contains(p["id"].get<std::string>()));
        // The item's revision is remembered, so later refreshes can tell whether the deposit needs
        // redoing.
        EXPECT_EQ(A->item("revisioni_depositate")->size(), 1u);
    }
    // The same session again: the relay serves it from the deposit; nobody is asked.
    {
        // Second round with the same session: the relay serves it from the deposit. The device
        // only records a "prelievo" in its history, and no request becomes pending.
        Chiave c = chiedi(domanda);
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"password":"sk_1","username":"acct"})"));
        EXPECT_NE(c.errori().find("servita dal permesso"), std::string::npos);
        ASSERT_TRUE(attendi([&] { return eventiStorico(*A->motore).back() == "prelievo"; }));
        EXPECT_EQ(A->motore->storico.back()["modo"], "sessione-minuti");
    }
    // A name the relay cannot match reaches the device, which answers at once under the permission.
    {
        // A name that differs only in letter case does not match the relay's deposit, so the
        // request reaches the device. The device answers it as a single use under the existing
        // permission, with a note, and the person is not asked.
        QStringList altra = domanda;
        altra[0] = "WEB/Stripe";
        Chiave c = chiedi(altra);
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"password":"sk_1","username":"acct"})"));
        ASSERT_TRUE(attendi([&] { return ev.quanti<EvAutomatica>() == 1; }));
        EXPECT_TRUE(A->motore->richieste.empty());
        // The automatic answer does not count as a new announcement.
        EXPECT_EQ(ev.quanti<EvRichiesta>(), 1u);
        const Json ultima = delPostino("richieste")->back();
        const Json d = payload(ultima["risposta"]);
        EXPECT_EQ(d["modo"], "una-volta");
        EXPECT_EQ(d["nota"], "permesso già dato (sessione-minuti)");
    }
    // A field the permission was not given for goes to the person.
    {
        // Asking for a field the permission does not cover, "webhook", sends the request to the
        // person.
        QStringList di_piu = domanda;
        di_piu[2] = "password,webhook";
        Chiave c = chiedi(di_piu);
        auto r = richiestaSu(*A->motore);
        ASSERT_TRUE(r) << c.errori();
        EXPECT_EQ(r->campi, (std::vector<std::string>{"password", "webhook"}));
        EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"rifiuta", 0})));
        // A refusal makes `chiave` exit with code 3 and print nothing on standard output.
        EXPECT_EQ(c.fine(), 3);
        EXPECT_EQ(c.uscita(), "");
    }
}

TEST_F(Agente, ConTokenAncheDaUnAltraSessione) {
    // A token file instead of a session: the token is created when the request is answered, so the
    // first request carries no token key.
    const QString token = cartella() + "/token-stripe.json";
    Chiave c = chiedi({"web/stripe", "--campi", "*,username", "--motivo", "ci", "--token", token});
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << c.errori();
    EXPECT_FALSE(r->tokenFirmaPub);
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"token-sempre", 0})));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    // "*" yields the item's custom field, and "username" is added next to it.
    EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"webhook":"wh_1","username":"acct"})"));
    struct stat s {};
    ASSERT_EQ(::stat(token.toLocal8Bit().constData(), &s), 0) << c.errori();
    // The token file is written readable by its owner only.
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    const auto permessi = voci(*A->motore, "permesso+");
    ASSERT_EQ(permessi.size(), 1u);
    const Json& sog = permessi[0]["soggetto"];
    EXPECT_EQ(sog["tipo"], "token");
    // A token permission chosen with "token-sempre" has no expiry.
    EXPECT_TRUE(permessi[0]["scade"].is_null());
    // The kept token derives the published keys.
    QFile f(token);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json t = Json::parse(f.readAll().toStdString());
    // Both published keys of the permission are derived from the token bytes kept in the file.
    const auto [bustaPub, firmaPub] = A->motore->p.tokenPubbliche(ub64u(t["token"].get<std::string>()));
    EXPECT_EQ(sog["busta_pub"], bustaPub);
    EXPECT_EQ(sog["firma_pub"], firmaPub);

    // A new session with the token: served from the deposit sealed to the token.
    Chiave ancora = chiedi({"web/stripe", "--campi", "username", "--motivo", "ci", "--token", token});
    // A new run with the same token is served from the deposit sealed to the token, and the device
    // holds no pending request.
    ASSERT_EQ(ancora.fine(), 0) << ancora.errori();
    EXPECT_EQ(Json::parse(ancora.uscita()), Json::parse(R"({"username":"acct"})"));
    EXPECT_NE(ancora.errori().find("servita dal permesso"), std::string::npos);
    EXPECT_TRUE(A->motore->richieste.empty());
}

TEST_F(Agente, TotpIlCodiceMaiIlSegreto) {
    const QString sessione = cartella() + "/sessione-db.json";
    Chiave c = chiedi({"infra/db", "--campi", "password,totp", "--motivo", "migrazione", "--sessione", sessione});
    auto r = richiestaSu(*A->motore);
    ASSERT_TRUE(r) << c.errori();
    // Because "totp" was requested, both token modes are ruled out. The refused decision leaves
    // the request pending.
    EXPECT_FALSE(r->ammessa({"token-sempre", 0}));
    EXPECT_EQ(errore(A->motore->decidi(r->id, {"token-sempre", 0})), "scelta non ammessa per questa voce");
    ASSERT_TRUE(A->motore->richieste.count(r->id));  // still pending
    EXPECT_TRUE(esegui(A->motore->decidi(r->id, {"sessione-sempre", 0})));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    const Json valori = Json::parse(c.uscita());
    EXPECT_EQ(valori["password"], "pg");
    // The secret is passed to python to compute codes independently. The agent's value must equal
    // the code of this step or of the previous one.
    const auto codici = codiciTotp("JBFHX9CSUMMI2IFV");
    EXPECT_TRUE(valori["totp"] == codici[0] || valori["totp"] == codici[1]) << valori.dump();
    // The secret itself never appears in what the agent received.
    EXPECT_EQ(c.uscita().find("JBFHX9CSUMMI2IFV"), std::string::npos);

    // The permission leaves "totp" out, and so does the deposit (opened with PyNaCl).
    const auto permessi = voci(*A->motore, "permesso+");
    ASSERT_EQ(permessi.size(), 1u);
    // The permission covers only "password". A one-time code cannot be deposited for later use.
    EXPECT_EQ(permessi[0]["campi"], Json::array({"password"}));
    const Json deposito = delPostino("depositi").value()[permessi[0]["id"].get<std::string>()];
    EXPECT_EQ(deposito["tipo"], "deposito");
    const Json d = payload(deposito);
    EXPECT_EQ(d["busta_pub"], r->bustaPub);
    EXPECT_FALSE(d["revisione_voce"].get<std::string>().empty());
    const Json dentro = apriConNacl(segretaDi(sessione), d["sigillo"].get<std::string>());
    // The deposit's seal holds the permission id, the item name and the password only.
    EXPECT_EQ(dentro, (Json{{"permesso", permessi[0]["id"]}, {"voce", "infra/db"}, {"campi", {{"password", "pg"}}}}));

    // The vault refresh deposits again only what changed.
    const std::string idPermesso = permessi[0]["id"].get<std::string>();
    // The deposit's signature is used to tell whether a refresh replaced the deposit.
    const std::string primo = deposito["firma"].get<std::string>();
    // The revision is unchanged, so a refresh leaves the deposit alone. Forgetting the remembered
    // revisions forces a new deposit with a new signature.
    esegui(A->motore->aggiornaVault());
    EXPECT_EQ((*delPostino("depositi"))[idPermesso]["firma"], primo);
    A->motore->revisioniDepositate.clear();
    esegui(A->motore->aggiornaVault());
    EXPECT_NE((*delPostino("depositi"))[idPermesso]["firma"], primo);
    EXPECT_EQ(A->item("revisioni_depositate")->size(), 1u);

    // A late or replayed deposit older than the kept one is refused and changes nothing.
    const Json tenuto = (*delPostino("depositi"))[idPermesso];
    // The kept deposit is re-signed by A with "creato" set 10 seconds earlier. The relay answers
    // 409 and keeps the newer deposit unchanged.
    Json vecchio = payload(tenuto);
    vecchio["creato"] = vecchio["creato"].get<std::int64_t>() - 10;
    QNetworkAccessManager rete;
    QNetworkRequest req(QUrl(QString::fromStdString(postino->url() + "/v1/depositi")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> risposta(
        rete.post(req, QByteArray::fromStdString(A->motore->p.busta("deposito", vecchio, *A->io).dump())));
    ASSERT_TRUE(attendi([&] { return risposta->isFinished(); }));
    EXPECT_EQ(risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
    EXPECT_EQ((*delPostino("depositi"))[idPermesso], tenuto);
}

TEST_F(Agente, VaultBloccatoSoloRifiutare) {
    // An empty vault base gives a device whose vault stays locked. entra makes it a second device
    // of the same person.
    DispositivoVault L(postino->url(), "", "telefono di Anna");
    entra(*A, L, "anna@gruppo.it");
    esegui(L.motore->avvia());
    ASSERT_TRUE(attendi([&] { return L.motore->collegato; }));
    Registratore evA(*A->motore);
    Chiave c = chiedi({"web/stripe", "--campi", "password", "--motivo", "deploy"});
    // The request reaches both devices. The locked one admits only a refusal.
    auto r = richiestaSu(*L.motore);
    ASSERT_TRUE(r) << c.errori();
    EXPECT_EQ(r->problema, "vault bloccato su questo dispositivo");
    EXPECT_FALSE(r->voceTrovata);
    EXPECT_EQ(errore(L.motore->decidi(r->id, {"una-volta", 0})), "scelta non ammessa per questa voce");
    ASSERT_TRUE(richiestaSu(*A->motore));
    // The refusal comes from the locked device. `chiave` exits with code 3 and reports the display
    // name and the reason.
    EXPECT_TRUE(esegui(L.motore->decidi(r->id, {"rifiuta", 0})));
    EXPECT_EQ(c.fine(), 3);
    // Who refused and why reach the agent at once.
    EXPECT_NE(c.errori().find("richiesta rifiutata da Anna: vault bloccato su questo dispositivo"), std::string::npos)
        << c.errori();
    // Every device withdraws it.
    ASSERT_TRUE(attendi([&] { return evA.quanti<EvGestita>() == 1; }));
    // A hears that the request was handled and withdraws its own copy.
    EXPECT_TRUE(A->motore->richieste.empty());
    const Json d = payload(rispostaDelPostino(r->id));
    // A refusal carries no mode and no note. It names who refused and why, and "creata" is copied
    // from the payload because its value is not fixed.
    EXPECT_EQ(d, (Json{{"richiesta", r->id},
                       {"esito", "negata"},
                       {"modo", nullptr},
                       {"nota", nullptr},
                       {"creata", d["creata"]},
                       {"da", "Anna"},
                       {"perche", "vault bloccato su questo dispositivo"}}));
}

TEST_F(Agente, DueDispositiviLaSecondaRispostaPerdeEIlSuoPermessoCade) {
    // A second device of the same person, with a working vault.
    DispositivoVault B(postino->url(), vaultServer->base(), "fisso di Anna");
    entra(*A, B, "anna@gruppo.it");
    esegui(B.motore->avvia());
    ASSERT_TRUE(attendi([&] { return B.motore->collegato; }));
    Chiave c = chiedi({"web/stripe", "--campi", "username", "--motivo", "deploy"});
    auto ra = richiestaSu(*A->motore);
    auto rb = richiestaSu(*B.motore);
    ASSERT_TRUE(ra && rb) << c.errori();
    // Both decide before either hears that the other did: A's answer (one use) reaches the
    // relay first, B's (which records a permission and deposits first) gets 409.
    const Scelta unaVolta{"una-volta", 0}, sempre{"sessione-sempre", 0};
    auto decideA = A->motore->decidi(ra->id, unaVolta);
    auto decideB = B.motore->decidi(rb->id, sempre);
    EXPECT_TRUE(esegui(std::move(decideA)));
    EXPECT_FALSE(esegui(std::move(decideB)));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    EXPECT_EQ(Json::parse(c.uscita()), Json::parse(R"({"username":"acct"})"));
    // B recorded a permission for its lost answer, then revoked it.
    esegui(B.motore->sincronizzaRegistro());
    // After synchronising, B's lost permission is in the ledger but revoked, and none is active.
    // The request is gone from B's pending list and is kept among the decided ones.
    const auto permessi = voci(*B.motore, "permesso+");
    ASSERT_EQ(permessi.size(), 1u);
    EXPECT_TRUE(B.motore->stato->revocato(permessi[0]["id"].get<std::string>()));
    EXPECT_TRUE(B.motore->stato->permessiAttivi().empty());
    EXPECT_TRUE(B.motore->richieste.empty());
    EXPECT_TRUE(B.motore->richiesteDecise.count(rb->id));
}

TEST_F(Agente, ChiNonPuoApprovareNonVedeNulla) {
    // The colleague may approve only the web project.
    esegui(A->motore->salvaPersona({"web"}, "carlo@gruppo.it", "Carlo", "collega", std::nullopt));
    DispositivoVault C(postino->url(), vaultServer->base(), "pc di Carlo");
    entra(*A, C, "carlo@gruppo.it");
    esegui(C.motore->avvia());
    ASSERT_TRUE(attendi([&] { return C.motore->collegato; }));
    Registratore evC(*C.motore);
    // The infra request must reach A and never C. The web request is the only one C announces.
    Chiave db = chiedi({"infra/db", "--campi", "password", "--motivo", "backup"});
    ASSERT_TRUE(richiestaSu(*A->motore));
    Chiave web = chiedi({"web/stripe", "--campi", "password", "--motivo", "deploy"});
    ASSERT_TRUE(attendi([&] { return evC.quanti<EvRichiesta>() == 1; }));
    // The extra wait gives a late infra announcement time to show up on C before the count is
    // checked.
    lascia(200ms);
    EXPECT_EQ(evC.quanti<EvRichiesta>(), 1u);
    ASSERT_EQ(C.motore->richieste.size(), 1u);
    EXPECT_EQ(C.motore->richieste.begin()->second->voce, "web/stripe");
    // Nor its history: the records about "infra/db" reach the owner only.
    auto voci = [](const Motore& m) {
        // Collects the item of each "richiesta" history record, to compare what each device was
        // told.
        std::vector<std::string> v;
        for (const Json& s : m.storico)
            if (s.value("evento", "") == "richiesta") v.push_back(s.value("voce", ""));
        return v;
    };
    ASSERT_TRUE(attendi([&] { return voci(*A->motore).size() == 2 && voci(*C.motore).size() == 1; }));
    EXPECT_EQ(voci(*C.motore), std::vector<std::string>{"web/stripe"});
}

// One HTTP call to the relay: (status, body as JSON).
std::pair<int, Json> http(const std::string& base, const std::string& metodo, const std::string& percorso,
                          const Json& corpo = nullptr, const std::map<std::string, std::string>& intestazioni = {}) {
    // A single network manager is created on first use and reused for every call.
    static QNetworkAccessManager* rete = new QNetworkAccessManager();
    QNetworkRequest req(QUrl(q(base + percorso)));
    // The transfer gives up after 10 seconds, and the wait allows 12, so the reply is finished by
    // the time it is read.
    req.setTransferTimeout(10000);
    for (const auto& [k, v] : intestazioni)
        req.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QNetworkReply* r = nullptr;
    if (metodo == "POST") {
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        r = rete->post(req, QByteArray::fromStdString(corpo.dump()));
    } else {
        // Any method other than "POST" is sent as a GET.
        r = rete->get(req);
    }
    attendi([&] { return r->isFinished(); }, 12s);
    const int stato = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray b = r->readAll();
    r->deleteLater();
    // The body is parsed without exceptions, so a body that is not JSON yields a discarded value
    // instead of a throw.
    return {stato, Json::parse(b.toStdString(), nullptr, false)};
}

// The relay killed in the middle of a burst of ledger entries and agents' requests, and started
// again on its database: the device ends with the relay's ledger and its pending requests, each
// once, with nothing the relay confirmed lost.
TEST_F(Agente, UnPostinoUccisoNelMezzoDiUnaRafficaEIlDispositivoRiallinea) {
    // Timers are shortened to 100 ms so reconnection and resending happen quickly.
    TempiBrevi brevi(100ms);
    Registratore eventi(*A->motore);
    std::vector<std::unique_ptr<Chiave>> chieste;
    // Six concurrent `chiave` requests, each with its own session file, so each one is a separate
    // request.
    for (int i = 0; i < 6; ++i)
        chieste.push_back(std::make_unique<Chiave>(
            postino->url(), cartella(),
            QStringList{"chiedi", "web/stripe", "--campi", "password", "--motivo", "raffica " + QString::number(i),
                        "--sessione", cartella() + "/sessione-" + QString::number(i) + ".json"}));
    // The kill lands while later requests are still arriving.
    ASSERT_TRUE(attendi([&] { return A->motore->richieste.size() >= 2; }, 20s));
    // Projects are created one at a time while requests are still arriving. The relay is killed
    // right after the third succeeds, so later creations fail against a dead relay.
    std::vector<std::string> creati;
    for (int i = 0; i < 8; ++i) {
        const std::string nome = "p" + std::to_string(i);
        if (errore(A->motore->creaProgetto(nome, std::nullopt)).empty()) creati.push_back(nome);
        if (creati.size() == 3 && i == 2) postino->uccidi();
    }
    ASSERT_EQ(creati.size(), 3u) << "the relay was killed after the third";
    ASSERT_TRUE(attendi([&] { return !A->motore->collegato; }));
    // The relay restarts on the same database with the same genesis key.
    postino->riavvia(QStringList{"--genesi", q(chiaveA->pub())});
    // One more request as soon as the relay is back, perhaps before the device has logged in again.
    chieste.push_back(std::make_unique<Chiave>(postino->url(), cartella(),
                                               QStringList{"chiedi", "web/stripe", "--campi", "password", "--motivo",
                                                           "dopo", "--sessione", cartella() + "/sessione-dopo.json"}));

    // What the relay kept: its ledger and the requests still waiting for an answer.
    auto delRelay = [&] {
        // The relay's ledger fingerprint, and the ids of its requests that still have no answer.
        postino::Archivio archivio(postino->dati());
        std::set<std::string> attesa;
        for (const auto& [id, r] : archivio.raccolta(postino::Raccolta::Richieste))
            if (r["risposta"].is_null()) attesa.insert(id);
        return std::pair{improntaVista(archivio.seqRegistro()), attesa};
    };
    // The same pair, taken from device A's ledger and its pending requests.
    auto delDispositivo = [&] {
        std::set<std::string> attesa;
        for (const auto& [id, r] : A->motore->richieste) attesa.insert(id);
        return std::pair{improntaVista(A->motore->registro.seq()), attesa};
    };
    // Waited for until the request made after the restart has reached the relay too: the device
    // and the relay may agree a moment before it arrives.
    EXPECT_TRUE(attendi(
        [&] {
            // It waits until the relay holds at least three unanswered requests and A is connected
            // with the same ledger and pending set.
            const auto relay = delRelay();
            return A->motore->collegato && relay.second.size() >= 3 && delDispositivo() == relay;
        },
        30s))
        << "device and relay do not agree";
    const auto [impronta, attesa] = delRelay();
    EXPECT_GE(attesa.size(), 3u) << "requests from before the kill and the one after";
    // Every project confirmed to the device is in its ledger, once; the seq never repeats.
    std::vector<std::string> progetti;
    // Each project confirmed before the kill appears exactly once in A's ledger.
    for (const Json& p : voci(*A->motore, "ambito+")) progetti.push_back(p["nome"].get<std::string>());
    for (const std::string& nome : creati) EXPECT_EQ(std::count(progetti.begin(), progetti.end(), nome), 1) << nome;
    const std::vector<std::int64_t> seq = A->motore->registro.seq();
    // adjacent_find with greater_equal finds the first pair that does not increase, so reaching
    // the end means every seq is strictly higher than the one before.
    EXPECT_TRUE(std::adjacent_find(seq.begin(), seq.end(), std::greater_equal<>()) == seq.end());
    // Each pending request announced once, even though the restarted relay pushed it again.
    auto annunci = [&] {
        // Counts announcements per request id.
        std::map<std::string, int> n;
        for (const auto* e : eventi.di<EvRichiesta>()) ++n[e->richiesta->id];
        return n;
    };
    // It first waits until every pending request has been announced. The extra 300 ms then gives
    // duplicate pushes from the restarted relay time to arrive before each count must equal 1.
    attendi([&] {
        const auto n = annunci();
        return std::all_of(attesa.begin(), attesa.end(), [&](const std::string& id) { return n.contains(id); });
    });
    lascia(300ms);
    const auto n = annunci();
    for (const std::string& id : attesa) EXPECT_EQ(n.contains(id) ? n.at(id) : 0, 1) << id;
}

TEST_F(Agente, IlPostinoRifiutaCioCheNonVa) {
    const Protocollo& p = A->motore->p;
    auto estraneo = nuovaChiave();
    // chiave's own key, to sign as the paired computer.
    QFile f(cartella() + "/chiave.json");
    // The computer's key is rebuilt from the seed kept by `chiave`, and its public key must match
    // the paired one.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Bytes seme = ub64u(Json::parse(f.readAll().toStdString())["seme"].get<std::string>());
    auto computer = Firmatario::daSeme(Sodio::contesto(), seme);
    ASSERT_EQ(computer->pub(), pubComputer);

    // Builds a relay request body. It can be signed by one key with a session from another, and
    // can give an age and an optional token key, but never carries a token proof.
    auto richiesta = [&](const Firmatario& chi, const Firmatario& sessioneDi, std::string id, std::string voce,
                         std::int64_t creata, const Firmatario* token) {
        Json s = {{"host", sessioneDi.pub()}, {"id", "s"}, {"pub", estraneo->pub()}};
        Json d = Json::object();
        d["id"] = id;
        d["voce"] = voce;
        d["sessione"] = p.busta("sessione", s, sessioneDi);
        d["creata"] = creata;
        if (token) d["token_firma_pub"] = token->pub();
        d["campi"] = {"password"};
        d["motivo"] = "prova";
        return Json{{"busta", p.busta("richiesta", d, chi)}};
    };
    const std::int64_t ora = adesso();
    auto token = nuovaChiave();
    struct Caso {
        const char* nome;
        Json corpo;
        int stato;
        std::string errore;
    };
    // The relay's checks, each with its status code. An unknown signer gets 403, a session from
    // another host 422, a request 400 seconds old 422, and a token without proof 422. A malformed
    // envelope gets 400. The first well-formed request gets 200 and an exact repeat 409.
    std::vector<Caso> casi = {
        {"computer non abbinato", richiesta(*estraneo, *estraneo, "x1", "web/stripe", ora, nullptr), 403,
         "computer non abbinato"},
        {"sessione di un altro", richiesta(*computer, *estraneo, "x2", "web/stripe", ora, nullptr), 422,
         "sessione non firmata dal suo host"},
        {"troppo vecchia", richiesta(*computer, *computer, "x3", "web/stripe", ora - 400, nullptr), 422,
         "richiesta troppo vecchia o nel futuro: controlla l'orologio"},
        {"token senza prova", richiesta(*computer, *computer, "x4", "web/stripe", ora, token.get()), 422,
         "prova del token non valida"},
        {"non un oggetto", Json{{"busta", 3}}, 400, "richiesta non valida: «busta» deve essere un oggetto"},
        {"ben fatta", richiesta(*computer, *computer, "x5", "web/stripe", ora, nullptr), 200, ""},
        {"di nuovo", richiesta(*computer, *computer, "x5", "web/stripe", ora, nullptr), 409, "richiesta già ricevuta"},
    };
    for (const Caso& c : casi) {
        const auto [stato, corpo] = http(postino->url(), "POST", "/v1/richieste", c.corpo);
        EXPECT_EQ(stato, c.stato) << c.nome << ": " << corpo.dump();
        if (!c.errore.empty()) {
            EXPECT_EQ(corpo.value("errore", ""), c.errore) << c.nome;
        }
    }
    // Only the computer that asked reads the answer, with a fresh signature.
    const std::string percorso = "/v1/richieste/x5";
    // Reading an answer needs a fresh signature from the computer that asked. With no header it is
    // 401, another key 403, a signature 600 seconds old 401, and a valid one 200 with "in_attesa".
    EXPECT_EQ(http(postino->url(), "GET", percorso).first, 401);
    EXPECT_EQ(
        http(postino->url(), "GET", percorso, nullptr, {{"X-Olmavanti-Firma", p.intestazioneAuth(*estraneo, percorso)}})
            .first,
        403);
    EXPECT_EQ(http(postino->url(), "GET", percorso, nullptr,
                   {{"X-Olmavanti-Firma", p.intestazioneAuth(*computer, percorso, adesso() - 600)}})
                  .first,
              401);
    const auto [stato, corpo] = http(postino->url(), "GET", percorso, nullptr,
                                     {{"X-Olmavanti-Firma", p.intestazioneAuth(*computer, percorso)}});
    EXPECT_EQ(stato, 200);
    EXPECT_EQ(corpo["stato"], "in_attesa");

    // Answers and deposits come from devices of the group, for what their person approves.
    auto risposta = [&](const Firmatario& chi, const std::string& id) {
        // A refusal answer with "creata" set to now. Only a group device may post it, and only for
        // a request the relay knows.
        Json d = {{"richiesta", id}, {"esito", "negata"}, {"modo", nullptr}, {"nota", nullptr}, {"creata", adesso()}};
        return Json{{"busta", p.busta("risposta", d, chi)}};
    };
    EXPECT_EQ(http(postino->url(), "POST", "/v1/risposte", risposta(*estraneo, "x5")).first, 403);
    EXPECT_EQ(http(postino->url(), "POST", "/v1/risposte", risposta(*A->io, "nessuna")).first, 404);
    // A deposit for an unknown permission is rejected before its seal is looked at.
    Json deposito = {{"permesso", "inesistente"},    {"voce", "web/stripe"},
                     {"busta_pub", estraneo->pub()}, {"sigillo", "x"},
                     {"revisione_voce", ""},         {"creato", adesso()}};
    const auto dep = http(postino->url(), "POST", "/v1/depositi", p.busta("deposito", deposito, *A->io));
    EXPECT_EQ(dep.first, 422);
    EXPECT_EQ(dep.second.value("errore", ""), "permesso sconosciuto o non più valido");

    // Proposals: only an owner's computer proposes, only an owner's device decides.
    Json pr = {{"id", "p1"},
               {"sessione",
                p.busta("sessione", {{"host", estraneo->pub()}, {"id", "s"}, {"pub", estraneo->pub()}}, *estraneo)},
               {"creata", adesso()},
               {"azioni", Json::array({{{"tipo", "ambito+"}, {"dati", {{"nome", "x"}}}}})}};
    // A proposal from a key that is not an owner's computer gets 403. A decision on a proposal the
    // relay never received gets 404.
    EXPECT_EQ(http(postino->url(), "POST", "/v1/proposte", {{"busta", p.busta("proposta", pr, *estraneo)}}).first, 403);
    EXPECT_EQ(
        http(postino->url(), "POST", "/v1/proposte/esito",
             {{"busta",
               p.busta("proposta-esito",
                       {{"proposta", "p1"}, {"esito", "negata"}, {"nota", nullptr}, {"creato", adesso()}}, *A->io)}})
            .first,
        404);
}

// ---- proposals ----

struct AgenteProposte : Agente {
    // Writes two actions, a new project and a colleague for it. The "proposta" and "creato" values
    // in the file are replaced by the device when it publishes.
    QString fileAzioni() {
        const QString file = cartella() + "/azioni.json";
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("azioni non scrivibili");
        f.write(R"([
  {"tipo": "ambito+", "dati": {"creato": 1, "nome": "ci", "proposta": "inventata", "raccolta": null}},
  {"tipo": "persona+", "dati": {"email": "dora@gruppo.it", "nome": "Dora", "ruolo": "collega", "ambiti": ["ci"],
                                "scade": null, "creato": 5}}
])");
        return file;
    }
    std::shared_ptr<const Proposta> propostaSu(Motore& m) {
        // Waits for the first proposal on the engine, and returns null if none arrives in time.
        std::shared_ptr<const Proposta> p;
        attendi([&] {
            if (!m.proposte.empty()) p = m.proposte.begin()->second;
            return p != nullptr;
        });
        return p;
    }
};

TEST_F(AgenteProposte, ApprovataPubblicaLeVociInOrdine) {
    Chiave c(postino->url(), cartella(), {"proponi", fileAzioni(), "--motivo", "serve la ci"});
    auto p = propostaSu(*A->motore);
    ASSERT_TRUE(p) << c.errori();
    EXPECT_EQ(p->hostNome, "pc dell'agente");
    EXPECT_EQ(p->motivo, "serve la ci");
    ASSERT_EQ(p->azioni.size(), 2u);
    // Each action is described against the current state. The project does not exist yet, and the
    // person is flagged as a new colleague.
    EXPECT_EQ(descriviAzione(p->azioni[0], *A->motore->stato),
              "Nuovo progetto «ci»: le voci ci/… (raccolta «Progetto ci»)");
    EXPECT_EQ(descriviAzione(p->azioni[1], *A->motore->stato),
              "Collega Dora (dora@gruppo.it): approva le chiavi dei progetti ci (nuovo collega)");
    const std::size_t prima = A->motore->registro.size();
    const std::int64_t inizio = adesso();
    // Approval publishes both actions, in the proposed order, as ledger entries signed by A.
    EXPECT_TRUE(esegui(A->motore->decidiProposta(p->id, true)));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    EXPECT_EQ(Json::parse(c.uscita())["esito"], "approvata");

    ASSERT_EQ(A->motore->registro.size(), prima + 2);
    const Json b1 = A->motore->registro[prima]["busta"];
    const Json b2 = A->motore->registro[prima + 1]["busta"];
    EXPECT_EQ(b1["tipo"], "ambito+");
    EXPECT_EQ(b2["tipo"], "persona+");
    EXPECT_EQ(b1["chiave"], A->io->pub());
    // Each payload now carries the real proposal id and a fresh time, as its last two keys:
    // "proposta", then "creato".
    for (const Json& d : {payload(b1), payload(b2)}) {
        EXPECT_EQ(d["proposta"], p->id);
        EXPECT_GE(d["creato"].get<std::int64_t>(), inizio);
        // "proposta" and "creato" come last, in that order.
        auto it = d.end();
        EXPECT_EQ((--it).key(), "creato");
        EXPECT_EQ((--it).key(), "proposta");
    }
    EXPECT_EQ(payload(b1)["nome"], "ci");
    EXPECT_TRUE(A->motore->stato->ambiti().contiene("ci"));
    // The proposal is no longer pending and is remembered as decided. A second decision returns
    // false.
    EXPECT_TRUE(A->motore->proposte.empty());
    EXPECT_TRUE(A->motore->proposteDecise.contiene(p->id));
    EXPECT_EQ(A->item("proposte_decise"), Json::array({p->id}));
    ASSERT_TRUE(attendi([&] { return eventiStorico(*A->motore).back() == "proposta-esito"; }));
    EXPECT_EQ(A->motore->storico.back()["esito"], "approvata");
    EXPECT_FALSE(esegui(A->motore->decidiProposta(p->id, true)));
}

TEST_F(AgenteProposte, RifiutataNonPubblicaNulla) {
    Registratore ev(*A->motore);
    Chiave c(postino->url(), cartella(), {"proponi", fileAzioni(), "--motivo", "serve la ci"});
    auto p = propostaSu(*A->motore);
    ASSERT_TRUE(p) << c.errori();
    const std::size_t prima = A->motore->registro.size();
    EXPECT_TRUE(esegui(A->motore->decidiProposta(p->id, false)));
    // A rejected proposal makes `chiave` exit with code 3, with "negata" as the outcome.
    EXPECT_EQ(c.fine(), 3);
    EXPECT_EQ(Json::parse(c.uscita())["esito"], "negata");
    // Even after a sync with the relay, the ledger has no new entries.
    esegui(A->motore->sincronizzaRegistro());
    EXPECT_EQ(A->motore->registro.size(), prima);
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvPropostaGestita>() == 1; }));
    EXPECT_TRUE(A->motore->proposteDecise.contiene(p->id));
}

}  // namespace
}  // namespace olmavanti::prova
