// The vault client against the stand-in server over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "aiuti.h"
#include "aiuto/attendi.h"
#include "aiuto/voce_aperta.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti {
namespace {

// The seed uses this secret for anna's second factor and for the infra/db item, so one value
// checks both.
const char* const kSegreto2fa = "JBFHX9CSUMMI2IFV";

// Seed data: four accounts, poche with 4999 iterations, one fewer than the seed's other accounts;
// three organisations, Rotta with a key that cannot be opened; four collections; and six items,
// one of them in the trash, one in Rotta, and one personal item of io.
Json seme() {
    return Json::parse(R"({
  "account": [
    {"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000},
    {"email": "anna@prova.test", "password": "pw di anna", "iterazioni": 5000, "totp": "JBFHX9CSUMMI2IFV"},
    {"email": "bruno@prova.test", "password": "pw di bruno", "iterazioni": 5000},
    {"email": "poche@prova.test", "password": "pw di poche", "iterazioni": 4999}
  ],
  "organizzazioni": [
    {"nome": "Gruppo", "membri": ["io@prova.test", "bruno@prova.test"], "rsa": 4},
    {"nome": "Terza", "membri": ["io@prova.test"], "rsa": 3},
    {"nome": "Rotta", "membri": ["io@prova.test"], "chiaveIllegibile": true}
  ],
  "raccolte": [
    {"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"], "lettura": ["bruno@prova.test"]},
    {"nome": "infra", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]},
    {"nome": "terza", "organizzazione": "Terza", "scrittura": ["io@prova.test"]},
    {"nome": "rotta", "organizzazione": "Rotta", "scrittura": ["io@prova.test"]}
  ],
  "voci": [
    {"nome": "web/stripe", "raccolte": ["web"], "username": "acct", "password": "sk_1", "uri": "https://stripe.com",
     "campi": {"webhook": "wh_1"}},
    {"nome": "infra/db", "raccolte": ["infra"], "password": "pg", "totp": "JBFHX9CSUMMI2IFV", "chiavePropria": true},
    {"nome": "infra/vecchia", "raccolte": ["infra"], "password": "x", "cestino": true},
    {"nome": "terza/x", "raccolte": ["terza"], "note": "nota"},
    {"nome": "rotta/y", "raccolte": ["rotta"], "password": "mai vista"},
    {"nome": "personale", "proprietario": "io@prova.test", "note": "solo mia"}
  ]
})");
}

// Turns a failure into a comparable string: the ErroreVault message, "Serve2FA", or "(nessun
// errore)" if nothing was thrown. Any other exception passes through.
std::string erroreDi(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErroreVault& e) {
        return e.messaggio();
    } catch (const Serve2FA&) {
        return "Serve2FA";
    }
    return "(nessun errore)";
}

std::vector<std::string> nomiDi(const std::vector<Voce>& voci) {
    std::vector<std::string> n;
    for (const Voce& v : voci) n.push_back(v.nome);
    // Sorting makes the comparison independent of the order the server returns items in.
    std::sort(n.begin(), n.end());
    return n;
}

// One server serves the whole suite, so its data is shared: items written by CreaRinominaCestina
// are there for any test that runs after it. The earlier tests expect only the seeded items.
class ControServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new prova::ServerProva(seme()); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    std::unique_ptr<Vault> nuovo() {
        // The device name carries a UTF-8 middle dot.
        auto v = std::make_unique<Vault>("dispositivo-1", "Olmavanti \xC2\xB7 prova", server->base());
        v->attesaMs = 20000;
        return v;
    }
    static prova::ServerProva* server;
};
prova::ServerProva* ControServer::server = nullptr;

TEST_F(ControServer, SbloccoESincronizzazione) {
    auto v = nuovo();
    // The e-mail as typed: the salt is normalised, the server matches it as well.
    const Credenziali c = prove::attendi(v->accedi("  IO@Prova.test ", "pw di io", std::nullopt, std::nullopt));
    EXPECT_FALSE(c.accessToken.empty());
    EXPECT_EQ(c.chiave->size(), 64u);
    EXPECT_EQ(c.ricorda, std::nullopt);
    // The expected expiry is one hour from now less a 60-second margin, with 5 s of tolerance.
    EXPECT_NEAR(static_cast<double>(c.scadenza), static_cast<double>(adesso() + 3600 - 60), 5);
    const std::vector<Voce> voci = prove::attendi(v->sincronizza());
    // The trashed item and the Rotta item are missing; the personal item is present.
    EXPECT_EQ(nomiDi(voci), (std::vector<std::string>{"infra/db", "personale", "terza/x", "web/stripe"}));
    EXPECT_EQ(v->chiaviOrganizzazioni.size(), 2u);  // Gruppo (type 4) and Terza (type 3); Rotta does not open
    std::vector<std::string> raccolte;
    for (const auto& [id, nome] : v->nomiRaccolte) raccolte.push_back(nome);
    // Rotta's collection is missing because its organisation key does not open; the others come in
    // seed order.
    EXPECT_EQ(raccolte, (std::vector<std::string>{"web", "infra", "terza"}));
    const Voce db = v->trova("infra/db", "infra", true);
    EXPECT_EQ(prova::valoreDi(db, "password"), "pg");  // opened with the item's own key
    EXPECT_EQ(prova::totpDi(db), kSegreto2fa);
    EXPECT_EQ(db.raccolte, (std::vector<std::string>{"infra"}));
    const Voce stripe = v->trova("web/stripe", std::nullopt, false);
    EXPECT_EQ(prova::valoreDi(stripe, "username"), "acct");
    EXPECT_EQ(stripe.uri, "https://stripe.com");
    EXPECT_EQ(prova::valoreDi(stripe, "webhook"), "wh_1");
    EXPECT_EQ(v->trova("personale", std::nullopt, false).organizzazione, std::nullopt);
}

TEST_F(ControServer, PasswordSbagliata) {
    auto v = nuovo();
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->accedi("io@prova.test", "no", std::nullopt, std::nullopt)); }),
              "accesso negato: invalid_username_or_password");
    // A refused login leaves no credentials behind.
    EXPECT_FALSE(v->credenziali);
}

TEST_F(ControServer, SecondoFattoreETokenRicordato) {
    auto v = nuovo();
    // With no code and no remembered token, the second factor is required; a malformed code gets
    // the server's own message.
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->accedi("anna@prova.test", "pw di anna", std::nullopt, std::nullopt)); }),
              "Serve2FA");
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->accedi("anna@prova.test", "pw di anna", "000000x", std::nullopt)); }),
              "accesso negato: Two-step token is invalid. Try again.");
    // The current code, computed from the same secret the seed gave the server.
    const std::string codice = *totpAdesso(std::string(kSegreto2fa));
    // A code typed by the person wins over a remembered token.
    const Credenziali c =
        prove::attendi(v->accedi("anna@prova.test", "pw di anna", codice, std::string("token-vecchio")));
    ASSERT_TRUE(c.ricorda);
    EXPECT_NE(*c.ricorda, "token-vecchio");
    // A later login with the remembered token needs no code, and keeps the token.
    auto w = nuovo();
    const Credenziali d = prove::attendi(w->accedi("anna@prova.test", "pw di anna", std::nullopt, c.ricorda));
    EXPECT_EQ(d.ricorda, c.ricorda);
    // anna is in no organisation and owns no items, so her sync is empty.
    EXPECT_TRUE(prove::attendi(w->sincronizza()).empty());
    // A stale remembered token: the second factor is asked again.
    auto x = nuovo();
    EXPECT_EQ(erroreDi([&] {
                  prove::attendi(x->accedi("anna@prova.test", "pw di anna", std::nullopt, std::string("scaduto")));
              }),
              "Serve2FA");
}

TEST_F(ControServer, RinnovoERinnovoRifiutato) {
    auto v = nuovo();
    prove::attendi(v->accedi("io@prova.test", "pw di io", std::nullopt, std::nullopt));
    const std::string vecchio = v->credenziali->accessToken;
    const std::string refresh = v->credenziali->refresh;
    v->credenziali->scadenza = 0;  // as after a restore: the next call refreshes first
    // Four items, the same set as in the first sync.
    EXPECT_EQ(prove::attendi(v->sincronizza()).size(), 4u);
    EXPECT_NE(v->credenziali->accessToken, vecchio);
    EXPECT_GT(v->credenziali->scadenza, adesso());
    // The server rotates refresh tokens: a new one came, the old one is spent, and the owner of
    // the session hears of it.
    EXPECT_NE(v->credenziali->refresh, refresh);
    int avvisi = 0;
    // The callback is set after the first rotation, so only the second refresh is counted.
    v->rinnovoCambiato = [&] { ++avvisi; };
    v->credenziali->scadenza = 0;
    prove::attendi(v->sincronizza());
    EXPECT_EQ(avvisi, 1);
    // A fresh vault holding only the refresh token that was already spent.
    auto vecchia = nuovo();
    Credenziali spese;
    spese.refresh = refresh;
    vecchia->credenziali = std::move(spese);
    EXPECT_EQ(erroreDi([&] { prove::attendi(vecchia->rinnova()); }),
              "rinnovo del token rifiutato: serve di nuovo la master password");
    // A refresh token the server does not know.
    v->credenziali->refresh = "sconosciuto";
    v->credenziali->scadenza = 0;
    const Chiave64 chiave = v->credenziali->chiave;
    // The refusal leaves the credentials, the key and the last synced items as they were, as
    // checked below.
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->sincronizza()); }),
              "rinnovo del token rifiutato: serve di nuovo la master password");
    ASSERT_TRUE(v->credenziali);
    EXPECT_EQ(v->credenziali->refresh, "sconosciuto");
    EXPECT_EQ(v->credenziali->chiave, chiave);
    EXPECT_EQ(v->voci.size(), 4u);  // the last good sync stays
    // Locked.
    auto bloccato = nuovo();
    // Without credentials, both calls fail before any request.
    EXPECT_EQ(erroreDi([&] { prove::attendi(bloccato->rinnova()); }), "vault non sbloccato");
    EXPECT_EQ(erroreDi([&] { prove::attendi(bloccato->sincronizza()); }), "vault non sbloccato");
}

TEST_F(ControServer, CreaRinominaCestina) {
    auto v = nuovo();
    prove::attendi(v->accedi("io@prova.test", "pw di io", std::nullopt, std::nullopt));
    prove::attendi(v->sincronizza());
    // The collection name " WEB " with spaces and capitals still lands in "web", as the raccolte
    // check below shows.
    const std::string id =
        prove::attendi(v->creaVoce(" WEB ", "web/nuova", false, "le note", "segreta", "https://n.example", "utente"));
    EXPECT_FALSE(id.empty());
    const std::string nota = prove::attendi(
        v->creaVoce("infra", "infra/nota", true, "solo testo", std::nullopt, std::nullopt, std::nullopt));
    prove::attendi(v->sincronizza());
    Voce nuova = v->trova("web/nuova", "web", true);
    EXPECT_EQ(nuova.id, id);
    EXPECT_EQ(prova::valoreDi(nuova, "password"), "segreta");
    EXPECT_EQ(prova::valoreDi(nuova, "username"), "utente");
    EXPECT_EQ(nuova.uri, "https://n.example");
    EXPECT_EQ(prova::valoreDi(nuova, "notes"), "le note");
    EXPECT_EQ(nuova.raccolte, (std::vector<std::string>{"web"}));
    EXPECT_EQ(prova::valoreDi(v->trova("infra/nota", std::nullopt, false), "notes"), "solo testo");
    // Renaming an item with its own key, a TOTP secret and custom fields keeps its values.
    const Voce db = v->trova("infra/db", std::nullopt, false);
    prove::attendi(v->aggiornaVoce(db, "infra/db — principale"));
    prove::attendi(v->sincronizza());
    const Voce rinominata = v->trova("infra/db — principale", std::nullopt, false);
    EXPECT_EQ(rinominata.id, db.id);
    EXPECT_EQ(prova::valoreDi(rinominata, "password"), "pg");
    EXPECT_EQ(prova::totpDi(rinominata), kSegreto2fa);
    // The rename produces a new revision, while the id and the secrets stay the same.
    EXPECT_NE(rinominata.revisione, db.revisione);
    // Trash: gone from the next sync.
    prove::attendi(v->cestinaVoce(nuova));
    prove::attendi(v->sincronizza());
    // After being trashed, the item is no longer found by name.
    EXPECT_EQ(erroreDi([&] { v->trova("web/nuova", std::nullopt, false); }), "nessuna voce «web/nuova» nel vault");
    // Refusals decided before any call.
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->creaVoce("manca", "x", true, {}, {}, {}, {})); }),
              "raccolta «manca» non trovata nel vault");
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->aggiornaVoce(v->trova("personale", std::nullopt, false), "y")); }),
              "questa app cambia solo le voci di un progetto");
}

TEST_F(ControServer, SenzaPermessoDiScrittura) {
    auto v = nuovo();
    prove::attendi(v->accedi("bruno@prova.test", "pw di bruno", std::nullopt, std::nullopt));
    prove::attendi(v->sincronizza());
    // A write refused for lack of permission and a write to an item the server does not have both
    // give this one message.
    const std::string negato = "il vault non lascia scrivere qui: serve il permesso di scrittura sulla raccolta";
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->creaVoce("web", "web/mia", true, "x", {}, {}, {})); }), negato);
    const Voce stripe = v->trova("web/stripe", std::nullopt, true);
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->aggiornaVoce(stripe, "web/stripe2")); }), negato);
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->cestinaVoce(stripe)); }), negato);
    // Unknown item: 404, the same message.
    Voce finta = stripe;
    // An id that no seeded item has.
    finta.id = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(erroreDi([&] { prove::attendi(v->cestinaVoce(finta)); }), negato);
}

// A prelogin answer is not authenticated: too few iterations would expose the password hash to
// an offline guess, so the login stops before sending it.
TEST_F(ControServer, TroppePocheIterazioni) {
    auto v = nuovo();
    EXPECT_EQ(
        erroreDi([&] { prove::attendi(v->accedi("poche@prova.test", "pw di poche", std::nullopt, std::nullopt)); }),
        "il vault chiede solo 4999 iterazioni PBKDF2 (ne servono almeno 5000): accesso rifiutato");
    EXPECT_FALSE(v->credenziali);
}

// Plain http towards another computer is refused before anything is sent.
TEST(Indirizzo, HttpInChiaroSoloSeConsentito) {
    for (const char* base : {"http://10.255.255.1:9", "HTTP://vault.esempio.it", "http://127.0.0.1.esempio.it"}) {
        Vault v("d", "n", base);
        v.attesaMs = 1000;
        EXPECT_EQ(erroreDi([&] { prove::attendi(v.accedi("a@b.c", "x", std::nullopt, std::nullopt)); }),
                  "indirizzo del vault in chiaro (http) verso un altro computer: usa https, o consenti http nella "
                  "configurazione (\"http_in_chiaro\": true)")
            << base;
    }
}

// A server on 127.0.0.1 that answers every request with `corpo` followed by `riempi` spaces, its
// length announced or not (then the end of the connection ends the body).
class ServerScritto {
public:
    // Each connection gets one answer, sent once a chunk holding the end of the headers arrives.
    // The "risposto" property stops later chunks from triggering a second answer.
    ServerScritto(QByteArray corpo, qint64 riempi = 0, bool annunciato = true) {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, corpo, riempi, annunciato] {
            QTcpSocket* s = _server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, corpo, riempi, annunciato] {
                if (!s->readAll().contains("\r\n\r\n") || s->property("risposto").toBool()) return;
                s->setProperty("risposto", true);
                QByteArray testa = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
                // An announced length covers the body plus the padding; otherwise Connection:
                // close is sent and the body ends when the connection closes.
                testa += annunciato ? "Content-Length: " + QByteArray::number(corpo.size() + riempi) + "\r\n\r\n"
                                    : QByteArray("Connection: close\r\n\r\n");
                s->write(testa + corpo);
                // The padding goes out in 64 KiB blocks, the last one cut to what is left. 8 MiB
                // is 128 full blocks. Writing stops early if the client drops the connection.
                const QByteArray blocco(64 * 1024, ' ');
                for (qint64 scritti = 0; scritti < riempi && s->state() == QAbstractSocket::ConnectedState;
                     scritti += blocco.size())
                    s->write(blocco.left(static_cast<qsizetype>(std::min<qint64>(blocco.size(), riempi - scritti))));
                if (!annunciato) s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
        _server.listen(QHostAddress::LocalHost, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(_server.serverPort()); }

private:
    QTcpServer _server;
};

TEST(ServerOstile, RispostaTroppoGrandeInterrotta) {
    for (bool annunciato : {true, false}) {
        // 8 MiB of padding against a 1 MiB limit, tried once with the length announced and once
        // without.
        ServerScritto server("{}", 8 * 1024 * 1024, annunciato);
        Vault v("d", "n", server.base());
        v.attesaMs = 20000;
        v.rispostaMassima = 1024 * 1024;
        EXPECT_EQ(erroreDi([&] { prove::attendi(v.accedi("a@b.c", "x", std::nullopt, std::nullopt)); }),
                  "risposta del vault troppo grande (oltre 1048576 byte)")
            << annunciato;
    }
}

// A token life outside any sane range is refused before it is turned into a whole number.
TEST(ServerOstile, DurataDelTokenFuoriIntervallo) {
    // 1e300 and -1e300 are far out of range, -5 is negative, and 9.3e18 is just above the largest
    // 64-bit signed integer.
    for (const char* durata : {"1e300", "-1e300", "-5", "9.3e18"}) {
        // The body has only an access token and expires_in, the field under test.
        ServerScritto server(QByteArray(R"({"access_token":"a","expires_in":)") + durata + "}");
        Vault v("d", "n", server.base());
        v.attesaMs = 20000;
        Credenziali c;
        c.refresh = "r";
        v.credenziali = std::move(c);
        EXPECT_EQ(erroreDi([&] { prove::attendi(v.rinnova()); }),
                  "risposta del vault non valida: expires_in fuori intervallo")
            << durata;
    }
}

TEST(ServerAssente, ErroreDiRete) {
    // Port 1 on the loopback address, where the test expects no server to listen. Only the start
    // of the message is checked, because the rest comes from the network layer.
    Vault v("d", "n", "http://127.0.0.1:1");
    v.attesaMs = 5000;
    const std::string e = erroreDi([&] { prove::attendi(v.accedi("a@b.c", "x", std::nullopt, std::nullopt)); });
    EXPECT_EQ(e.rfind("vault non raggiungibile", 0), 0u) << e;
}

}  // namespace
}  // namespace olmavanti
