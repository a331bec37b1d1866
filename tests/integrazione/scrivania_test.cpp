// The main road on a desktop: an agent asks, the notification appears, a button decides, the
// agent opens the sealed values. The real application runs hidden, as at login, against the
// stand-in relay and vault; the desktop services are fakes on a bus of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "aiuto/bus_privato.h"
#include "app/app_stato.h"
#include "core/motore/aiuti_motore.h"
#include "core/motore/aiuti_richieste.h"
#include "core/motore/motore.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {
namespace {

using namespace prova;
using prove::BusPrivato;
using prove::NotificheFinte;
using prove::PortachiaviPrivato;
using prove::SchermoVirtuale;
using prove::VassoioFinto;

Json semeVault() {
    return Json::parse(R"({
  "account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"], "rsa": 4}],
  "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
  "voci": [{"nome": "web/stripe", "raccolte": ["web"], "username": "acct", "password": "sk_1",
            "note": "pagamenti in produzione"}]
})");
}

struct Scrivania : ::testing::Test {
    QTemporaryDir casa;
    std::unique_ptr<BusPrivato> bus;
    std::unique_ptr<PortachiaviPrivato> portachiavi;
    std::unique_ptr<NotificheFinte> notifiche;
    std::unique_ptr<SchermoVirtuale> schermo;
    std::unique_ptr<VassoioFinto> vassoio;
    std::unique_ptr<PostinoVero> postino;
    std::unique_ptr<VaultVero> vault;
    std::unique_ptr<BusPrivato> sistema;  // the system bus, when a test needs polkit
    QProcess polkit;
    QProcess app;
    QTemporaryDir agente;
    std::string pub;

    QString dati() const { return casa.filePath(QStringLiteral("data/olmavanti")); }

    void SetUp() override {
        // The session bus of a process is fixed at its first use: one test per process, as ctest runs them.
        static int provePrima = 0;
        if (provePrima++ > 0) GTEST_SKIP() << "serve un processo per prova (ctest le esegue così)";
        bus = std::make_unique<BusPrivato>();
        // This process's Secret Service is the one the application will use: nothing else
        // in this process has touched the session bus yet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->indirizzo().toUtf8());
        portachiavi = std::make_unique<PortachiaviPrivato>(bus->indirizzo());
        notifiche = std::make_unique<NotificheFinte>(bus->indirizzo());
        schermo = std::make_unique<SchermoVirtuale>();
        vassoio = std::make_unique<VassoioFinto>(bus->indirizzo());
        ArchivioApp::servizio = QStringLiteral("olmavanti");

        // The device's key, made by the application state on its first start.
        {
            AppStato s;
            QCoro::waitFor(s.avvia(dati()));
            ASSERT_EQ(s.fase, Fase::configurazione) << s.errore.value_or("").toStdString();
            pub = s.io().pub();
        }
        postino = std::make_unique<PostinoVero>(QStringList{QStringLiteral("--genesi"), QString::fromStdString(pub)});
        vault = std::make_unique<VaultVero>(semeVault());
        // The group founded from this device, its vault unlocked (as the setup screen would).
        {
            AppStato s;
            QCoro::waitFor(s.avvia(dati()));
            s.config()["postino"] = postino->url();
            s.config()["vault"] = vault->base();
            s.config()["email"] = "io@prova.test";
            s.config()["avvio_automatico"] = true;
            s._nuovoVault();
            esegui(s.sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral("pw di io"), std::nullopt));
            ASSERT_TRUE(s.vaultSbloccato()) << s.errore.value_or("").toStdString();
            s.motore = s._creaMotore();
            esegui(s.motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
            esegui(s.motore->creaProgetto("web", std::nullopt));
            s.config()["genesi"] = *s.motore->genesi;
            esegui(s._salvaConfig());
            esegui(s.motore->ferma());
        }
    }

    void avviaApp(const Json& extra = Json::object()) {
        if (!extra.empty()) {
            QFile f(dati() + QStringLiteral("/config.json"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            Json c = Json::parse(f.readAll().toStdString());
            f.close();
            for (auto& [k, v] : extra.items()) c[k] = v;
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray::fromStdString(c.dump()));
        }
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->indirizzo());
        amb.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("data")));
        amb.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
        amb.insert(QStringLiteral("DISPLAY"), schermo->display());
        amb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The texts below are the Italian ones: the application follows the system's language.
        amb.insert(QStringLiteral("LANG"), QStringLiteral("it_IT.UTF-8"));
        amb.insert(QStringLiteral("LC_ALL"), QStringLiteral("it_IT.UTF-8"));
        if (sistema) amb.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), sistema->indirizzo());
        app.setProcessEnvironment(amb);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        app.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti"), {QStringLiteral("--nascosta")});
        ASSERT_TRUE(app.waitForStarted(5000));
        // The agent's computer, paired from the notification's confirm button.
        Chiave abbina(postino->url(), agente.path(),
                      {QStringLiteral("abbina"), QStringLiteral("--nome"), QStringLiteral("agente"),
                       QStringLiteral("--persona"), QStringLiteral("anna@gruppo.it")});
        Json n = notificaCon("Nuovo computer (agente): agente (di anna@gruppo.it)");
        ASSERT_FALSE(n.is_null());
        EXPECT_EQ(n["suggerimenti"]["urgency"], 2);
        ASSERT_EQ(n["azioni"].size(), 6u);
        const std::string conferma = n["azioni"][2];
        ASSERT_EQ(conferma.rfind("abbina|", 0), 0u);
        const std::string codice = n["corpo"].get<std::string>().substr(7, 9);
        EXPECT_NE(abbina.uscita().find("codice: " + codice), std::string::npos) << abbina.uscita();
        notifiche->invoca(n["id"], QString::fromStdString(conferma));
        ASSERT_EQ(abbina.fine(), 0) << abbina.errori();
    }

    // The fake polkit authority, answering every check as `modo` says.
    void polkitChe(const QString& modo) {
        prove::fermaFiglio(polkit);
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), sistema->indirizzo());
        const QByteArray r = prove::avviaFiglio(polkit, QStringLiteral("/usr/bin/python3"),
                                                {QStringLiteral(OLMAVANTI_DIR_PROVE "/piattaforma/polkit_finto.py"),
                                                 modo, casa.filePath(QStringLiteral("polkit.json"))},
                                                amb);
        ASSERT_EQ(r, "pronto");
    }

    void TearDown() override {
        prove::fermaFiglio(app);
        prove::fermaFiglio(polkit);
        vault.reset();
        postino.reset();
    }

    // The latest Notify whose title is `titolo` (waits for it); null when none came.
    Json notificaCon(const std::string& titolo, std::size_t dopo = 0, std::chrono::milliseconds limite = 30s) {
        Json trovata;
        attendi(
            [&] {
                const Json n = notifiche->notifiche();
                for (std::size_t i = dopo; i < n.size(); ++i)
                    if (n[i]["titolo"] == titolo) trovata = n[i];
                return !trovata.is_null();
            },
            limite);
        return trovata;
    }
    bool chiusa(uint id) {
        for (auto& c : notifiche->chiamate())
            if (c["metodo"] == "CloseNotification" && c["id"] == id) return true;
        return false;
    }
    Chiave chiedi(QStringList altro = {}) {
        return Chiave(postino->url(), agente.path(),
                      QStringList{QStringLiteral("chiedi"), QStringLiteral("web/stripe"), QStringLiteral("--campi"),
                                  QStringLiteral("password"), QStringLiteral("--motivo"), QStringLiteral("deploy")} +
                          altro);
    }
    // The id of the request shown by a notification (from its last button: key, label).
    static std::string idDi(const Json& n) {
        const std::string a = n["azioni"][n["azioni"].size() - 2];
        return a.substr(a.find('|') + 1);
    }
};

TEST_F(Scrivania, UnaVoltaTrentaMinutiERifiutoDallaNotifica) {
    avviaApp();
    // Started hidden: only the tray, which counts nothing yet.
    ASSERT_TRUE(attendi([&] { return !vassoio->elementi().isEmpty(); }));
    EXPECT_EQ(vassoio->suggerimento(), QStringLiteral("Olmavanti"));
    EXPECT_EQ(vassoio->voci(), (QStringList{"Apri Olmavanti", "-", "Esci"}));

    // Once.
    const QString sessione = agente.filePath(QStringLiteral("sessione.json"));
    {
        Chiave c = chiedi({QStringLiteral("--sessione"), sessione});
        Json n = notificaCon("«web/stripe» per agente");
        ASSERT_FALSE(n.is_null()) << c.errori();
        const std::string id = idDi(n);
        const std::string corpo = n["corpo"];
        // The computer by its name in the ledger and its code.
        EXPECT_EQ(corpo.rfind("deploy\nComputer: agente, codice ", 0), 0u) << corpo;
        EXPECT_NE(corpo.find("\nSessione: "), std::string::npos) << corpo;
        EXPECT_NE(corpo.find("\nA cosa serve: pagamenti in produzione"), std::string::npos) << corpo;
        EXPECT_EQ(n["azioni"], Json({"default", "", "una-volta|" + id, "Una volta", "sessione-30|" + id, "30 min",
                                     "rifiuta|" + id, "Rifiuta", "apri|" + id, "Dettagli"}));
        EXPECT_EQ(n["suggerimenti"]["urgency"], 2);
        EXPECT_EQ(n["tipi"]["urgency"], "Byte");
        EXPECT_EQ(n["suggerimenti"]["desktop-entry"], "olmavanti");
        EXPECT_GT(n["scadenza"], 250000);
        EXPECT_LE(n["scadenza"], 300000);
        EXPECT_TRUE(attendi([&] { return vassoio->suggerimento() == QStringLiteral("Olmavanti · 1 in attesa"); }));
        notifiche->invoca(n["id"], QString::fromStdString("una-volta|" + id));
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_EQ(Json::parse(c.uscita())["password"], "sk_1");
        // Handled: withdrawn, and the tray counts nothing again.
        EXPECT_TRUE(attendi([&] { return chiusa(n["id"]); }));
        EXPECT_TRUE(attendi([&] { return vassoio->suggerimento() == QStringLiteral("Olmavanti"); }));
    }
    // Thirty minutes to this session: the next request of the session needs nobody.
    {
        Chiave c = chiedi({QStringLiteral("--sessione"), sessione});
        const std::size_t prima = notifiche->notifiche().size();
        Json n = notificaCon("«web/stripe» per agente", prima);
        ASSERT_FALSE(n.is_null());
        notifiche->invoca(n["id"], QString::fromStdString("sessione-30|" + idDi(n)));
        ASSERT_EQ(c.fine(), 0) << c.errori();
        EXPECT_EQ(Json::parse(c.uscita())["password"], "sk_1");
        const std::size_t dopo = notifiche->notifiche().size();
        Chiave ancora = chiedi({QStringLiteral("--sessione"), sessione});
        ASSERT_EQ(ancora.fine(), 0) << ancora.errori();
        EXPECT_EQ(Json::parse(ancora.uscita())["password"], "sk_1");
        lascia(500ms);
        EXPECT_EQ(notifiche->notifiche().size(), dopo);
    }
    // Refused: a new session, so no permission covers it.
    {
        Chiave c = chiedi();
        const std::size_t prima = notifiche->notifiche().size();
        Json n = notificaCon("«web/stripe» per agente", prima);
        ASSERT_FALSE(n.is_null());
        notifiche->invoca(n["id"], QString::fromStdString("rifiuta|" + idDi(n)));
        EXPECT_EQ(c.fine(), 3) << c.errori();
    }
    // The autostart entry was written when the application reached its group.
    QFile voce(casa.filePath(QStringLiteral("config/autostart/olmavanti.desktop")));
    ASSERT_TRUE(voce.open(QIODevice::ReadOnly));
    EXPECT_TRUE(voce.readAll().contains("--nascosta"));
    // "Esci" from the tray ends the application.
    vassoio->chiama(QStringLiteral("Clicca"), {QStringLiteral("Esci")});
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(Scrivania, LaRispostaDiUnAltroDispositivoRitiraLaNotifica) {
    avviaApp();
    // Anna's phone joins; this device confirms it from the notification.
    DispositivoVault telefono(postino->url(), vault->base(), "telefono di Anna");
    const auto [idIngresso, codice] = esegui(telefono.motore->chiediIngresso("anna@gruppo.it"));
    Json n = notificaCon("Nuovo dispositivo: telefono di Anna (di anna@gruppo.it)");
    ASSERT_FALSE(n.is_null());
    EXPECT_EQ(n["azioni"][3], "Conferma " + codice);
    notifiche->invoca(n["id"], QString::fromStdString(n["azioni"][2].get<std::string>()));
    // The phone's person types the group's code that the notification shows.
    const std::string corpo = n["corpo"].get<std::string>();
    const std::string segno = "codice del gruppo: ";
    ASSERT_NE(corpo.find(segno), std::string::npos) << corpo;
    const std::string codiceGruppo = corpo.substr(corpo.find(segno) + segno.size(), 9);
    ASSERT_TRUE(attendi([&] { return esegui(telefono.motore->attendiIngresso(idIngresso, codiceGruppo)); }, 20s));
    esegui(telefono.motore->avvia());
    ASSERT_TRUE(attendi([&] { return telefono.motore->collegato; }));

    Chiave c = chiedi();
    const std::size_t prima = notifiche->notifiche().size();
    Json r = notificaCon("«web/stripe» per agente", prima);
    ASSERT_FALSE(r.is_null());
    auto richiesta = richiestaSu(*telefono.motore);
    ASSERT_TRUE(richiesta);
    Scelta una;
    una.modo = "una-volta";
    ASSERT_TRUE(esegui(telefono.motore->decidi(richiesta->id, una)));
    ASSERT_EQ(c.fine(), 0) << c.errori();
    EXPECT_TRUE(attendi([&] { return chiusa(r["id"]); }));
}

// With verification for every approval, the system's answer decides whether an approval from a
// notification is sent.
TEST_F(Scrivania, ImprontaDecideSeLApprovazioneParte) {
    sistema = std::make_unique<BusPrivato>();
    polkitChe(QStringLiteral("negato"));
    avviaApp(Json{{"impronta_approvazioni", true}});
    Chiave c = chiedi();
    Json n = notificaCon("«web/stripe» per agente");
    ASSERT_FALSE(n.is_null());
    const std::string id = idDi(n);
    notifiche->invoca(n["id"], QString::fromStdString("una-volta|" + id));
    // Not sent: still pending, so a refusal afterwards is what the agent gets.
    ASSERT_TRUE(attendi([&] { return QFile::exists(casa.filePath(QStringLiteral("polkit.json"))); }));
    lascia(1s);
    notifiche->invoca(n["id"], QString::fromStdString("rifiuta|" + id));
    EXPECT_EQ(c.fine(), 3) << c.errori();

    polkitChe(QStringLiteral("autorizzato"));
    Chiave d = chiedi();
    const std::size_t prima = notifiche->notifiche().size();
    Json m = notificaCon("«web/stripe» per agente", prima);
    ASSERT_FALSE(m.is_null());
    notifiche->invoca(m["id"], QString::fromStdString("una-volta|" + idDi(m)));
    ASSERT_EQ(d.fine(), 0) << d.errori();
    EXPECT_EQ(Json::parse(d.uscita())["password"], "sk_1");
}

// A start in the tray leaves the screens (and Qt Quick with them) unloaded; the first request to
// show the window, here from a second launch, loads them and the window appears.
TEST_F(Scrivania, LeSchermateSiCaricanoSoloQuandoServono) {
    if (!QFile::exists(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti_schermi.so")))
        GTEST_SKIP() << "schermate collegate nel programma";
    avviaApp();
    const QString mappe = QStringLiteral("/proc/%1/maps").arg(app.processId());
    auto caricata = [&](const char* nome) {
        QFile f(mappe);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(nome);
    };
    ASSERT_TRUE(caricata("libQt6Core"));
    EXPECT_FALSE(caricata("libQt6Quick"));
    EXPECT_FALSE(caricata("olmavanti_schermi"));

    QProcess seconda;
    seconda.setProcessEnvironment(app.processEnvironment());
    seconda.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti"), QStringList{});
    ASSERT_TRUE(seconda.waitForFinished(20000));
    EXPECT_EQ(seconda.exitCode(), 0);
    EXPECT_TRUE(attendi([&] { return caricata("olmavanti_schermi") && caricata("libQt6Quick"); }));
    EXPECT_EQ(app.state(), QProcess::Running);
}

}  // namespace
}  // namespace olmavanti
