// The keys section and the unlock dialog against the stand-in vault server and a real Secret
// Service: unlocking through the dialog (with and without a second factor), adding, renaming
// and trashing an item, and a write the server refuses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "aiuto/voce_aperta.h"
#include "app/app_stato.h"
#include "core/motore/aiuti_richieste.h"
#include "core/nomi/nomi.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"
#include "ui/sblocco.h"
#include "ui/scheda_richiesta.h"
#include "ui/sezione_chiavi.h"
#include "ui/sezione_impostazioni.h"
#include "ui/sezione_permessi.h"
#include "ui/testi.h"

namespace olmavanti {
namespace {

// Seed for the vault server. It has two accounts with low iteration counts, and only the second
// has a TOTP secret. There is one organization holding both accounts and two collections: the
// first account can write to one and only read the other. Each collection holds one item. The
// first account's password has a leading and a trailing blank, so the tests below that unlock with
// it depend on the password being sent exactly as typed.
const char* const kSeme = R"({
  "account": [
    {"email": "io@prova.test", "password": " pw di io ", "iterazioni": 5000},
    {"email": "anna@prova.test", "password": "pw di anna", "iterazioni": 5000, "totp": "JBFHX9CSUMMI2IFV"}
  ],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test", "anna@prova.test"]}],
  "raccolte": [
    {"nome": "Progetto Web Shop", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"], "lettura": ["anna@prova.test"]},
    {"nome": "Clienti", "organizzazione": "Gruppo", "lettura": ["io@prova.test", "anna@prova.test"]}
  ],
  "voci": [
    {"nome": "web-shop/openrouter token", "raccolte": ["Progetto Web Shop"], "password": "sk_1"},
    {"nome": "clienti/fatture", "raccolte": ["Clienti"], "password": "sk_2"}
  ]
})";

// Runs the event loop until `fatto` holds (bounded).
bool finche(const std::function<bool()>& fatto, int limiteMs = 30000) {
    // Polls the condition and pumps events in slices of up to 20 ms. It stops when the condition
    // holds or `limiteMs` has passed, so a hung operation fails the test instead of blocking it.
    QElapsedTimer t;
    t.start();
    while (!fatto() && t.elapsed() < limiteMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The condition is checked once more after the loop, so one that became true during the last
    // pump still counts as success.
    return fatto();
}

// Each test gets a fresh temporary folder whose config.json points at a newly seeded vault server,
// and an AppStato started on that folder. Tests then drive the screens' presenters against that
// state.
class ChiaviVault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid());
        // The archive's service name is built from the test name and the process id, for example
        // "olmavanti-prova-chiavi-" + name + pid. This keeps anything a test stores apart from
        // other tests and from parallel runs.
        ArchivioApp::servizio =
            QStringLiteral("olmavanti-prova-chiavi-") +
            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QString::number(QCoreApplication::applicationPid());
        // The server must exist before config.json is written, because the file records its base
        // address.
        vault = std::make_unique<::olmavanti::prova::VaultVero>(Json::parse(kSeme));
        QFile config(cartella.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Only the vault address is stored, so every other setting starts from its default. The
        // settings test below relies on this: it expects `conferma_sempre` to be on.
        config.write(QByteArray::fromStdString(Json{{"vault", vault->base()}}.dump()));
        config.close();
        // If start-up fails, the message in `errore` fails the setup, so no test body runs.
        prove::attendi(stato.avvia(cartella.path()));
        ASSERT_FALSE(stato.errore) << stato.errore->toStdString();
    }
    // One attempt through the dialog's presenter, to its end.
    // The settings' dialog deletes itself once it has unlocked: it is watched through a guard.
    void prova(Sblocco& s, const QString& email, const QString& password, const QString& codice = {}) {
        // The QPointer becomes null if the dialog deletes itself, so the wait below never touches
        // a destroyed object.
        const QPointer<Sblocco> aperto(&s);
        s.sblocca(email, password, codice);
        // The attempt is over when the dialog is gone or no longer busy. An ASSERT inside a void
        // helper only leaves the helper, which is why callers wrap helpers in
        // ASSERT_NO_FATAL_FAILURE where the test must stop.
        ASSERT_TRUE(finche([&] { return !aperto || !aperto->occupato(); }));
    }
    // Adds an item to "Clienti", which this account may only read, to the end of the attempt.
    void aggiungiAiClienti(SezioneChiavi& sezione) {
        // `aggiungi` opens the new-item page, and `nuova()` returns it, or null if the page did
        // not open.
        sezione.aggiungi();
        SchedaNuova* n = sezione.nuova();
        ASSERT_NE(n, nullptr);
        n->scegliRaccolta(QStringLiteral("Clienti"));
        n->servizio = QStringLiteral("Fatture in cloud");
        n->aCosaServe = QStringLiteral("le fatture dei clienti");
        n->impostaValore(QStringLiteral("segreto"));
        // `conferma` starts the write. The helper waits until the section is idle, and the caller
        // reads the outcome from `messaggio()` and `successo()`.
        n->conferma();
        ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    }
    // Matches items by handle, not by full name. A renamed item whose full name carries a " · …"
    // suffix is therefore still found by its short handle. Returns null when no item matches.
    const Voce* voce(const std::string& handle) {
        for (const Voce& v : stato.vault->voci)
            if (handleDi(v.nome) == handle) return &v;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the AppStato goes first, then the server, then
    // the temporary folder.
    QTemporaryDir cartella;
    std::unique_ptr<::olmavanti::prova::VaultVero> vault;
    AppStato stato;
};

TEST_F(ChiaviVault, SbloccoDalDialogoConESenzaSecondoFattore) {
    {
        Sblocco s(stato);
        int chiuso = 0;
        QObject::connect(&s, &Sblocco::chiudi, [&] { ++chiuso; });
        // A wrong password: the error stays in the dialog, which stays open.
        prova(s, QStringLiteral("io@prova.test"), QStringLiteral("pw di io"));
        // Said in words: the server's code stays in the log.
        EXPECT_EQ(s.errore(), QStringLiteral("Email o master password sbagliate: riprova."));
        // A failed attempt neither closes the dialog nor unlocks the vault.
        EXPECT_EQ(chiuso, 0);
        EXPECT_FALSE(stato.vaultSbloccato());
        // The password goes as typed, blanks included; the e-mail is trimmed.
        prova(s, QStringLiteral("  io@prova.test "), QStringLiteral(" pw di io "));
        EXPECT_EQ(s.errore(), QString());
        EXPECT_EQ(chiuso, 1);
        EXPECT_TRUE(stato.vaultSbloccato());
        EXPECT_EQ(stato.emailVault(), QStringLiteral("io@prova.test"));
    }
    prove::attendi(stato.bloccaVault());

    Sblocco s(stato);
    // A new dialog starts with the e-mail of the last account that unlocked.
    EXPECT_EQ(s.email(), QStringLiteral("io@prova.test"));  // the last that unlocked
    int chiuso = 0;
    QObject::connect(&s, &Sblocco::chiudi, [&] { ++chiuso; });
    prova(s, QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"));
    // A correct password for an account with a second factor does not unlock. Instead, the dialog
    // switches to asking for a code, with no error shown.
    EXPECT_TRUE(s.chiediCodice());
    EXPECT_EQ(s.testoPulsante(), QStringLiteral("Conferma"));
    EXPECT_EQ(s.errore(), QString());
    EXPECT_EQ(chiuso, 0);
    // A wrong code gives a worded error and leaves the vault locked.
    prova(s, QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), QStringLiteral("000000"));
    EXPECT_EQ(s.errore(), QString::fromUtf8("Il codice 2FA non è giusto o è scaduto: riprova con quello nuovo."));
    // The current code is computed from the seeded secret. The blank added in front of it on the
    // next line checks that the code is trimmed.
    const QString codice = QString::fromStdString(*totpAdesso(std::string("JBFHX9CSUMMI2IFV")));
    prova(s, QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), QStringLiteral(" ") + codice);
    EXPECT_EQ(chiuso, 1) << s.errore().toStdString();
    EXPECT_TRUE(stato.vaultSbloccato());

    // The next opening on this device needs no code: the remembered token stands in for it.
    prove::attendi(stato.bloccaVault());
    Sblocco dopo(stato);
    // After one successful unlock with a code, a later dialog for the same account does not ask
    // for the code.
    EXPECT_FALSE(dopo.chiediCodice());
    prova(dopo, QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"));
    EXPECT_FALSE(dopo.chiediCodice());
    EXPECT_TRUE(stato.vaultSbloccato());
}

TEST_F(ChiaviVault, AggiungiRinominaECestina) {
    // Unlocks directly through the state, with no second-factor code.
    prove::attendi(stato.sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral(" pw di io "), std::nullopt));
    SezioneChiavi sezione(stato, AzioniApp{});
    // The account sees both seeded items: one through its writable collection and one through its
    // read-only collection.
    EXPECT_EQ(sezione.voci()->rowCount(), 2);
    ASSERT_TRUE(sezione.aggiungiAbilitato());

    sezione.aggiungi();
    SchedaNuova* n = sezione.nuova();
    ASSERT_NE(n, nullptr);
    // Both collections are offered, including the read-only one. That is what lets the next test
    // try a write the server refuses.
    EXPECT_EQ(n->raccolte(), (QStringList{QStringLiteral("Clienti"), QStringLiteral("Progetto Web Shop")}));
    n->scegliRaccolta(QStringLiteral("Progetto Web Shop"));
    n->servizio = QStringLiteral("Stripe");
    n->uso = QStringLiteral("del server di produzione");
    n->aCosaServe = QStringLiteral("incassi del negozio");
    n->doveSiCambia = QStringLiteral("https://dashboard.stripe.com/apikeys");
    n->utente = QStringLiteral("  negozio ");
    // Blanks around the value are kept, while the user name is trimmed. Both are checked after the
    // sync below.
    n->impostaValore(QStringLiteral(" sk_live_123 "));
    const std::string nome = n->nome().toStdString();
    const std::string handle = handleDi(nome);
    // `rfind` from position 0 can only match at the start, so this checks that the handle begins
    // with the collection's prefix and the service name.
    EXPECT_EQ(handle.rfind("web-shop/Stripe", 0), 0u) << nome;
    n->conferma();
    // The page closes as soon as it is confirmed, before the write finishes.
    EXPECT_EQ(sezione.nuova(), nullptr);  // the page closed
    ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    EXPECT_EQ(sezione.messaggio(), QStringLiteral("Fatto: «") + QString::fromStdString(handle) +
                                       QStringLiteral("» aggiunta in Progetto Web Shop."));
    EXPECT_TRUE(sezione.successo());
    // After the sync it is there, with the composed name, as a login holding the value as typed.
    const Voce* v = voce(handle);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->nome, nome);
    EXPECT_EQ(prova::valoreDi(*v, "password"), " sk_live_123 ");
    EXPECT_EQ(prova::valoreDi(*v, "username"), "negozio");
    EXPECT_EQ(v->uri, "https://dashboard.stripe.com/apikeys");
    ASSERT_TRUE(v->note);
    EXPECT_NE(prova::valoreDi(*v, "notes").value_or("").find("incassi del negozio"), std::string::npos);
    EXPECT_EQ(v->raccolte, (std::vector<std::string>{"Progetto Web Shop"}));
    // Two seeded items plus the new one.
    EXPECT_EQ(sezione.voci()->rowCount(), 3);

    // Without a value: a secure note.
    sezione.aggiungi();
    n = sezione.nuova();
    n->scegliRaccolta(QStringLiteral("Progetto Web Shop"));
    // An item of type "env" with no value. Its handle comes from the prefix and the type.
    n->scegliTipo(QStringLiteral("env"));
    n->aCosaServe = QStringLiteral("variabili del deploy");
    n->conferma();
    ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    EXPECT_TRUE(sezione.successo()) << sezione.messaggio().toStdString();
    const Voce* nota = voce("web-shop/env");
    ASSERT_NE(nota, nullptr);
    // With no value, the item has no password field, so it is stored as a secure note.
    EXPECT_FALSE(nota->password);

    // Rename: a clash keeps the dialog open; a free name is written.
    const QString id = QString::fromStdString(voce(handle)->id);
    sezione.rinomina(id);
    EXPECT_EQ(sezione.rinominaNome(), QString::fromStdString(nome));
    // The target name clashes with an existing item, so the call returns false and the dialog
    // stays open with an error.
    EXPECT_FALSE(sezione.confermaRinomina(QStringLiteral("web-shop/openrouter token")));
    EXPECT_EQ(sezione.rinominaId(), id);
    EXPECT_FALSE(sezione.rinominaErrore().isEmpty());
    // The name is trimmed and accepted. The stored full name keeps the " · incassi" part, while
    // the message and the handle use only the part before it.
    EXPECT_TRUE(sezione.confermaRinomina(QStringLiteral("  web-shop/stripe chiave API · incassi ")));
    EXPECT_EQ(sezione.rinominaId(), QString());
    ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    EXPECT_EQ(sezione.messaggio(), QStringLiteral("Fatto: ora si chiama «web-shop/stripe chiave API»."));
    ASSERT_NE(voce("web-shop/stripe chiave API"), nullptr);
    EXPECT_EQ(voce("web-shop/stripe chiave API")->nome, "web-shop/stripe chiave API · incassi");
    // The old handle no longer matches any item.
    EXPECT_EQ(voce(handle), nullptr);

    // Trash: cancelling does nothing, confirming moves it away.
    sezione.cestina(id);
    EXPECT_EQ(sezione.cestinoTitolo(), QStringLiteral("Nel cestino «web-shop/stripe chiave API»?"));
    sezione.rispondiCestino(false);
    EXPECT_FALSE(sezione.occupato());
    // Cancelling leaves all four items: two seeded and two added.
    EXPECT_EQ(sezione.voci()->rowCount(), 4);
    sezione.cestina(id);
    sezione.rispondiCestino(true);
    ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    EXPECT_EQ(sezione.messaggio(), QStringLiteral("Fatto: «web-shop/stripe chiave API» è nel cestino."));
    EXPECT_EQ(voce("web-shop/stripe chiave API"), nullptr);
    // The trashed item leaves the list, so the count drops back to three.
    EXPECT_EQ(sezione.voci()->rowCount(), 3);
}

TEST_F(ChiaviVault, ScritturaRifiutataDiventaIlMessaggio) {
    prove::attendi(stato.sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral(" pw di io "), std::nullopt));
    SezioneChiavi sezione(stato, AzioniApp{});
    ASSERT_NO_FATAL_FAILURE(aggiungiAiClienti(sezione));
    // The server refuses writes to a collection this account can only read. The refusal is shown
    // as a sentence, and the list is unchanged.
    EXPECT_EQ(sezione.messaggio(),
              QStringLiteral("il vault non lascia scrivere qui: serve il permesso di scrittura sulla raccolta"));
    EXPECT_FALSE(sezione.successo());
    EXPECT_EQ(sezione.voci()->rowCount(), 2);

    // The server gone: the section stays usable and says why.
    vault.reset();
    // The lookup still works after the server is gone, because it reads the item list already held
    // in the state.
    const QString id = QString::fromStdString(voce("web-shop/openrouter token")->id);
    sezione.rinomina(id);
    // The rename is accepted locally, and the server's absence only shows up in the outcome that
    // follows.
    EXPECT_TRUE(sezione.confermaRinomina(QStringLiteral("web-shop/openrouter token · chat")));
    ASSERT_TRUE(finche([&] { return !sezione.occupato(); }));
    EXPECT_FALSE(sezione.successo());
    EXPECT_FALSE(sezione.messaggio().isEmpty());
    EXPECT_EQ(sezione.voci()->rowCount(), 2);
    // After a failed write, adding stays enabled.
    EXPECT_TRUE(sezione.aggiungiAbilitato());
}

// In English the vault's refusals reach the dialog and the section in English, the server's
// absence too; the messages underneath stay the core's.
TEST_F(ChiaviVault, ErroriDelVaultInInglese) {
    // Switches the screens to English. The guard's destructor restores Italian when the test
    // leaves scope, even through a failed ASSERT.
    impostaLinguaSchermi(QStringLiteral("en"));
    struct Italiano {
        ~Italiano() { impostaLinguaSchermi(QStringLiteral("it")); }
    } italiano;
    Sblocco s(stato);
    prova(s, QStringLiteral("io@prova.test"), QStringLiteral("pw di io"));
    EXPECT_EQ(s.errore(), QStringLiteral("Wrong e-mail or master password: try again."));

    prova(s, QStringLiteral("io@prova.test"), QStringLiteral(" pw di io "));
    ASSERT_TRUE(stato.vaultSbloccato()) << s.errore().toStdString();
    SezioneChiavi sezione(stato, AzioniApp{});
    ASSERT_NO_FATAL_FAILURE(aggiungiAiClienti(sezione));
    EXPECT_EQ(sezione.messaggio(),
              QStringLiteral("the vault does not allow writing here: write permission on the collection is needed"));

    // The server gone: the next unlock cannot reach it.
    const QString base = QString::fromStdString(vault->base());
    // The base address is read before the server is destroyed, because the expected message must
    // contain it.
    vault.reset();
    // Locking forces the next unlock to contact the server, which is now gone.
    prove::attendi(stato.bloccaVault());
    Sblocco dopo(stato);
    prova(dopo, QStringLiteral("io@prova.test"), QStringLiteral(" pw di io "));
    // The message names the unreachable address, followed by the underlying cause.
    EXPECT_TRUE(dopo.errore().startsWith(QStringLiteral("vault unreachable (") + base + QStringLiteral("): ")))
        << dopo.errore().toStdString();
}

TEST_F(ChiaviVault, RigaDelVaultEInterruttoriDelleImpostazioni) {
    // The settings section shows the vault's state and owns its own unlock dialog.
    SezioneImpostazioni imp(stato, AzioniApp{});
    EXPECT_EQ(imp.vaultTitolo(), QStringLiteral("Vault bloccato"));
    imp.mostraSblocco();
    ASSERT_NE(imp.sblocco(), nullptr);
    prova(*imp.sblocco(), QStringLiteral("io@prova.test"), QStringLiteral(" pw di io "));
    // After a successful unlock, the section no longer exposes the dialog.
    EXPECT_EQ(imp.sblocco(), nullptr);  // closed on success
    EXPECT_EQ(imp.vaultTitolo(), QStringLiteral("Vault sbloccato (2 voci)"));
    EXPECT_EQ(imp.vaultEmail(), QStringLiteral("io@prova.test"));
    imp.blocca();
    // Locking is asynchronous, so the test waits for the section to report that the vault is
    // locked.
    ASSERT_TRUE(finche([&] { return !imp.sbloccato(); }));
    EXPECT_EQ(imp.vaultTitolo(), QStringLiteral("Vault bloccato"));
    EXPECT_FALSE(stato.errore);

    // A switch shows the stored value, and the new one once the setter has stored it.
    ASSERT_TRUE(imp.confermaSempre());
    int cambi = 0;
    QObject::connect(&imp, &SezioneImpostazioni::cambiata, [&] { ++cambi; });
    // The setter is asynchronous. The switch shows the new value only after `cambiata` has been
    // emitted.
    imp.impostaConfermaSempre(false);
    ASSERT_TRUE(finche([&] { return cambi > 0; }));
    EXPECT_FALSE(imp.confermaSempre());
    // A second state started on the same folder reads the stored value, which shows that the
    // setting was written to disk.
    AppStato riletto;
    prove::attendi(riletto.avvia(cartella.path()));
    EXPECT_FALSE(riletto.confermaSempre());
}

// A lasting permission given from a request card, seen and revoked in the permissions section,
// over the stand-in relay with the agent's `chiave`.
class PermessiDalPostino : public ::testing::Test {
protected:
    // Builds a vault server, a relay process, and a device whose engine creates a group and a
    // project and then connects. It then pairs an agent key with the device, so that requests can
    // later come from that agent.
    void SetUp() override {
        vaultServer = std::make_unique<::olmavanti::prova::VaultVero>(Json::parse(R"({
          "account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],
          "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"]}],
          "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
          "voci": [{"nome": "web/stripe", "raccolte": ["web"], "username": "acct", "password": "sk_1"}]
        })"));
        // The relay is started with the device key's public part as its `--genesi` argument.
        postino = std::make_unique<prova::PostinoVero>(QStringList{"--genesi", QString::fromStdString(chiaveA->pub())});
        A = std::make_unique<prova::DispositivoVault>(postino->url(), vaultServer->base(), "portatile di Anna",
                                                      chiaveA);
        prova::esegui(A->motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
        prova::esegui(A->motore->creaProgetto("web", std::nullopt));
        prova::esegui(A->motore->avvia());
        // The steps above are only queued until the engine reports that it is connected, and
        // pairing needs that connection.
        ASSERT_TRUE(prova::attendi([&] { return A->motore->collegato; }));
        prova::Chiave abbina(postino->url(), agente.path(),
                             {"abbina", "--nome", "pc dell'agente", "--persona", "anna@gruppo.it"});
        std::optional<Abbinamento> a;
        // Polls until the engine has received the pairing request, then keeps the first one so it
        // can be approved.
        ASSERT_TRUE(prova::attendi([&] {
            if (!A->motore->abbinamenti.empty()) a = A->motore->abbinamenti.begin()->second;
            return a.has_value();
        }));
        prova::esegui(A->motore->approvaAbbinamento(*a));
        // Once the pairing is approved, the agent's pairing process must exit with status 0.
        ASSERT_EQ(abbina.fine(), 0) << abbina.errori();
        // The screens see the engine through an application state, as in the window.
        stato.motore = std::shared_ptr<Motore>(A->motore.get(), [](Motore*) {});
        stato.vault = A->vault;
        stato.fase = Fase::pronto;
        Motore* m = A->motore.get();
        // The actions call the engine directly, with no application state or dialogs in between.
        azioni.decidi = [m](QString id, Scelta scelta) { return m->decidi(id.toStdString(), scelta); };
        azioni.esegui = [m](std::function<QCoro::Task<void>(Motore&)> f) -> QCoro::Task<void> { co_await f(*m); };
        azioni.adesso = [] { return adesso(); };
    }
    // Teardown runs in dependency order: the state's view of the engine first, then the device,
    // then the relay, then the vault server.
    void TearDown() override {
        stato.motore.reset();
        A.reset();
        postino.reset();
        vaultServer.reset();
    }
    // Each call starts an agent request for the password of web/stripe. All calls use the same
    // session file, so a later request belongs to the same session as the first.
    prova::Chiave chiedi() {
        return prova::Chiave(postino->url(), agente.path(),
                             {"chiedi", "web/stripe", "--campi", "password", "--motivo", "deploy", "--sessione",
                              agente.path() + QStringLiteral("/sessione.json")});
    }
    // Counts revocations by parsing the whole registry text and counting entries whose envelope
    // type is "permesso-".
    std::size_t revoche() {
        std::size_t n = 0;
        for (const Json& r : Json::parse(A->motore->registro.testo()))
            if (r["busta"]["tipo"] == "permesso-") ++n;
        return n;
    }

    std::unique_ptr<prova::VaultVero> vaultServer;
    // Initialised when the fixture is constructed, so the key already exists when SetUp passes it
    // to the relay and the device.
    std::shared_ptr<const Firmatario> chiaveA = prova::nuovaChiave();
    std::unique_ptr<prova::PostinoVero> postino;
    std::unique_ptr<prova::DispositivoVault> A;
    QTemporaryDir agente;
    AppStato stato;
    AzioniApp azioni;
};

TEST_F(PermessiDalPostino, DallaSchedaAlPannelloPoiRevocato) {
    SezionePermessi pannello(stato, azioni);
    {
        prova::Chiave c = chiedi();
        auto r = prova::richiestaSu(*A->motore);
        ASSERT_TRUE(r) << c.errori();
        // The card is created with new and handed back through `rilascia()` at the end of the
        // block, not through delete.
        auto* scheda = new SchedaRichiesta(stato, r, QStringLiteral("it"), azioni);
        scheda->scegliTipo(QStringLiteral("sessione"));
        // Choosing the session type with the last offered duration must produce the mode
        // "sessione-sempre".
        scheda->scegliDurata(static_cast<int>(durateOfferte().size()) - 1);  // for ever
        EXPECT_EQ(scheda->sceltaTempo().modo, "sessione-sempre");
        bool chiusa = false;
        QObject::connect(scheda, &SchedaRichiesta::chiudi, [&] { chiusa = true; });
        scheda->approva();
        // The agent process exits with status 0, which means its request was approved.
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_TRUE(prova::attendi([&] { return chiusa; }));
        scheda->rilascia();
    }
    // `notifica` makes the panel's models re-read the engine.
    stato.notifica();
    ASSERT_EQ(pannello.permessi()->rowCount(), 1);
    const QVariantMap riga = pannello.permessi()->riga(0);
    EXPECT_EQ(riga.value(QStringLiteral("titolo")).toString(), QStringLiteral("web/stripe"));
    EXPECT_EQ(riga.value(QStringLiteral("sottotitolo")).toString(),
              QStringLiteral("pc dell'agente · una sessione, sempre · dato da Anna\ndeploy"));
    EXPECT_EQ(pannello.limiti()->rowCount(), 1);

    // The same session is served by the permission: nobody is asked.
    {
        prova::Chiave c = chiedi();
        ASSERT_EQ(c.fine(), 0) << c.errori();
        // The lasting permission answers the second request, so no pending request is created.
        EXPECT_TRUE(A->motore->richieste.empty());
    }

    const QString id = riga.value(QStringLiteral("chiave")).toString();
    pannello.chiediRevoca(id);
    // Declining the confirmation writes nothing to the registry.
    pannello.rispondiRevoca(false);
    EXPECT_EQ(revoche(), 0u);
    pannello.chiediRevoca(id);
    pannello.rispondiRevoca(true);
    // The revocation is written asynchronously, so the test waits until exactly one appears in the
    // registry.
    ASSERT_TRUE(prova::attendi([&] { return revoche() == 1; }));
    EXPECT_TRUE(A->motore->stato->revocato(id.toStdString()));
    stato.notifica();
    EXPECT_EQ(pannello.permessi()->rowCount(), 0);
    // With no permissions left, the panel shows its empty-state text.
    EXPECT_EQ(pannello.testoVuoto(), QStringLiteral("Nessuno: ogni richiesta ti arriva come notifica."));

    // The same session now has to ask a person again.
    prova::Chiave c = chiedi();
    auto r = prova::richiestaSu(*A->motore);
    ASSERT_TRUE(r) << c.errori();
    // With the permission revoked, the request needs a person again. Refusing it makes the agent
    // exit with a non-zero status.
    EXPECT_TRUE(prova::esegui(A->motore->decidi(r->id, {"rifiuta", 0})));
    EXPECT_NE(c.fine(), 0);
}

}  // namespace
}  // namespace olmavanti
