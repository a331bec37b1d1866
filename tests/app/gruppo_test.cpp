// Founding, joining and changing the group through the set-up screen and the group section,
// against the stand-in relay and the agent's `chiave`.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "app/aiuti_app.h"
#include "app/app_stato.h"
#include "core/motore/aiuti_richieste.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "core/stato/stato.h"
#include "piattaforma/archivio_app.h"
#include "ui/azioni.h"
#include "ui/configurazione.h"
#include "ui/editor_persona.h"
#include "ui/sezione_gruppo.h"
#include "ui/sezione_impostazioni.h"

namespace olmavanti {
namespace {

using namespace std::chrono_literals;
using prova::attendi;
using prova::esegui;

// An application state on its own storage folder and its own secure-storage items, started
// and left in the set-up phase, pointed at `postino`.
struct DispositivoProva {
    explicit DispositivoProva(const QString& nome, const std::string& postino) {
        // The seed is read at start; each device reads its own.
        ArchivioApp::servizio =
            QStringLiteral("olmavanti-prova-gruppo-%1-%2").arg(nome).arg(QCoreApplication::applicationPid());
        stato.verifica = verifica;
        stato.impostaVoceAvvio = [](bool) -> QCoro::Task<void> { co_return; };
        QCoro::waitFor(stato.avvia(cartella.path()));
        stato.config()["postino"] = postino;
        // Nothing answers here: the vault is not part of these tests.
        QTcpServer libero;
        libero.listen(QHostAddress::LocalHost, 0);
        stato.config()["vault"] = "http://127.0.0.1:" + std::to_string(libero.serverPort());
    }
    ~DispositivoProva() {
        if (stato.motore) prove::attendi(stato.motore->ferma());
    }
    Json configSalvata() {
        QFile f(cartella.filePath(QStringLiteral("config.json")));
        if (!f.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(f.readAll().toStdString());
    }
    std::string impronta() const { return improntaVista(stato.motore->registro.seq()); }

    QTemporaryDir cartella;
    std::shared_ptr<prove::VerificaScritta> verifica = std::make_shared<prove::VerificaScritta>();
    AppStato stato;
};

// Shortened waits: a join polls every 60 ms.
class Gruppo : public ::testing::Test {
protected:
    prova::TempiBrevi brevi{20ms};
};

TEST_F(Gruppo, LaPrimaOra) {
    // Device A, the first of the group; the relay knows its key as the genesis.
    std::unique_ptr<prova::PostinoVero> postino;
    std::string genesi;
    DispositivoProva a(QStringLiteral("A"), "http://127.0.0.1:1");
    ASSERT_EQ(a.stato.fase, Fase::configurazione) << a.stato.errore.value_or("").toStdString();
    genesi = a.stato.io().pub();
    postino =
        std::make_unique<prova::PostinoVero>(QStringList{QStringLiteral("--genesi"), QString::fromStdString(genesi)});
    a.stato.config()["postino"] = postino->url();

    // A founds the group from the set-up screen.
    Configurazione confA(a.stato, azioniDi(a.stato));
    confA.impostaNome(QStringLiteral("PC di Anna"));
    confA.creaGruppo();
    confA.rispondi({QStringLiteral(" anna@gruppo.it "), QString()});
    ASSERT_TRUE(attendi([&] { return a.stato.fase == Fase::pronto && !confA.occupato(); }, 15s))
        << a.stato.errore.value_or("").toStdString();
    EXPECT_EQ(a.stato.errore, std::nullopt);
    Json conf = a.configSalvata();
    EXPECT_EQ(conf.value("genesi", ""), genesi);
    EXPECT_EQ(conf.value("nome", ""), "PC di Anna");
    EXPECT_FALSE(conf.contains("persona"));
    ASSERT_TRUE(attendi([&] { return a.stato.motore->collegato; }, 10s));
    // Without a name the owner is named after the e-mail.
    EXPECT_EQ(nomeInRegistro(*a.stato.motore->stato, std::string("anna@gruppo.it")), QStringLiteral("anna"));
    EXPECT_TRUE(a.stato.sonoTitolare());

    // A project (blank collection) and a colleague, through the group section.
    SezioneGruppo gruppoA(a.stato, azioniDi(a.stato));
    gruppoA.apriNuovoProgetto();
    gruppoA.creaProgetto(QStringLiteral("web"), QStringLiteral("  "));
    ASSERT_TRUE(attendi([&] { return a.stato.motore->stato->ambiti().contiene("web"); }, 10s))
        << a.stato.errore.value_or("").toStdString();
    EXPECT_EQ(a.stato.motore->stato->ambiti().trova("web")->raccolta, "Progetto web");
    gruppoA.modificaPersona(QString());
    ASSERT_NE(gruppoA.editor(), nullptr);
    gruppoA.editor()->impostaEmail(QStringLiteral(" Bruno@Gruppo.IT "));
    gruppoA.editor()->impostaNome(QStringLiteral("Bruno"));
    gruppoA.editor()->commutaProgetto(QStringLiteral("web"), true);
    gruppoA.editor()->salva();
    ASSERT_TRUE(attendi([&] { return a.stato.motore->stato->persone().contiene("bruno@gruppo.it"); }, 10s))
        << a.stato.errore.value_or("").toStdString();
    EXPECT_EQ(a.stato.motore->stato->persone().trova("bruno@gruppo.it")->ambiti, std::vector<std::string>{"web"});
    EXPECT_EQ(a.verifica->motivi, (std::vector<QString>{QStringLiteral("Creare il progetto web?"),
                                                        QStringLiteral("Salvare il collega bruno@gruppo.it?")}));

    // Device B joins as Bruno and shows its code.
    DispositivoProva b(QStringLiteral("B"), postino->url());
    ASSERT_EQ(b.stato.fase, Fase::configurazione) << b.stato.errore.value_or("").toStdString();
    ASSERT_NE(b.stato.io().pub(), genesi);
    Configurazione confB(b.stato, azioniDi(b.stato));
    confB.sonoCollega();
    confB.rispondi({QStringLiteral(" Bruno@Gruppo.IT ")});
    ASSERT_TRUE(attendi([&] { return confB.inAttesa(); }, 10s)) << b.stato.errore.value_or("").toStdString();
    EXPECT_TRUE(confB.occupato());
    const QString codice = confB.codice();
    EXPECT_EQ(codice, QString::fromStdString(codiceAbbinamento(b.stato.io().pub())));
    EXPECT_EQ(b.configSalvata().value("persona", ""), "bruno@gruppo.it");
    EXPECT_FALSE(b.configSalvata().contains("genesi"));

    // Bruno reads the group's code on A (settings) and types it on B; one malformed try first.
    SezioneImpostazioni impostazioniA(a.stato, azioniDi(a.stato));
    EXPECT_EQ(impostazioniA.codiceGruppo(), QString::fromStdString(codiceAbbinamento(genesi)));
    EXPECT_TRUE(impostazioniA.gruppoConfermato());
    confB.scriviCodiceGruppo(QStringLiteral("ABC"));
    EXPECT_EQ(confB.codiceGruppo(), QString());
    EXPECT_NE(confB.errore().indexOf(QStringLiteral("codice del gruppo non valido")), -1);
    confB.scriviCodiceGruppo(impostazioniA.codiceGruppo().toLower());
    EXPECT_EQ(confB.codiceGruppo(), impostazioniA.codiceGruppo());

    // A sees the request with the same code and confirms it.
    std::optional<Abbinamento> richiesta;
    ASSERT_TRUE(attendi(
        [&] {
            for (const auto& [id, ab] : a.stato.motore->abbinamenti)
                if (QString::fromStdString(ab.codice) == codice) richiesta = ab;
            return richiesta.has_value();
        },
        10s));
    EXPECT_EQ(richiesta->persona, "bruno@gruppo.it");
    const Abbinamento daConfermare = *richiesta;
    // A's own view of the ledger may still be catching up with its last change (it then cannot
    // tell that it is an owner for a moment): confirm once it can, as a person would retry.
    ASSERT_TRUE(attendi([&] { return a.stato.motore->puoConfermare(daConfermare); }, 10s));
    esegui(a.stato.esegui([daConfermare](Motore& m) { return m.approvaAbbinamento(daConfermare); }));
    ASSERT_EQ(a.stato.errore, std::nullopt) << a.stato.errore->toStdString();

    // Both reach the same view of the ledger.
    ASSERT_TRUE(attendi([&] { return b.stato.fase == Fase::pronto && !confB.occupato(); }, 15s))
        << b.stato.errore.value_or("").toStdString();
    EXPECT_EQ(b.configSalvata().value("genesi", ""), genesi);
    ASSERT_TRUE(attendi([&] { return b.stato.motore->collegato && a.impronta() == b.impronta(); }, 10s));
    EXPECT_EQ(b.stato.motore->miaEmail(), "bruno@gruppo.it");
    EXPECT_FALSE(b.stato.sonoTitolare());
    EXPECT_TRUE(b.stato.motore->gruppoConfermato());

    // The agent pairs a computer for Bruno; A confirms it.
    QTemporaryDir agente;
    prova::Chiave abbina(postino->url(), agente.path(),
                         {QStringLiteral("abbina"), QStringLiteral("--nome"), QStringLiteral("portatile-bruno"),
                          QStringLiteral("--persona"), QStringLiteral("bruno@gruppo.it")});
    std::optional<Abbinamento> computer;
    ASSERT_TRUE(attendi(
        [&] {
            for (const auto& [id, ab] : a.stato.motore->abbinamenti)
                if (ab.tipoAbbinamento == "host") computer = ab;
            return computer.has_value();
        },
        15s))
        << abbina.errori();
    const Abbinamento host = *computer;
    esegui(a.stato.esegui([host](Motore& m) { return m.approvaAbbinamento(host); }));
    ASSERT_EQ(a.stato.errore, std::nullopt) << a.stato.errore->toStdString();
    ASSERT_EQ(abbina.fine(), 0) << abbina.errori();
    ASSERT_TRUE(attendi([&] { return b.stato.motore->stato->hostAbbinati().contiene(host.pub); }, 10s));

    // Bruno removes his own computer from his group section.
    SezioneGruppo gruppoB(b.stato, azioniDi(b.stato));
    const QVariantMap riga = gruppoB.computer()->riga(0);
    ASSERT_EQ(riga.value(QStringLiteral("pub")).toString().toStdString(), host.pub);
    EXPECT_TRUE(riga.value(QStringLiteral("rimovibile")).toBool());
    gruppoB.togliComputer(QString::fromStdString(host.pub));
    EXPECT_EQ(gruppoB.conferma().value(QStringLiteral("titolo")).toString(),
              QStringLiteral("Scollegare portatile-bruno?"));
    gruppoB.rispondiConferma(true);
    ASSERT_TRUE(attendi(
        [&] {
            return !b.stato.motore->stato->hostAbbinati().contiene(host.pub) &&
                   !a.stato.motore->stato->hostAbbinati().contiene(host.pub);
        },
        10s))
        << b.stato.errore.value_or("").toStdString();
    EXPECT_EQ(b.stato.errore, std::nullopt);
    // Removing a computer asks no verification.
    EXPECT_TRUE(b.verifica->motivi.empty());
}

// A group's code that is not the one of the group the relay offers abandons the join, whatever
// the relay says: nothing of that group is kept.
TEST_F(Gruppo, UnCodiceDelGruppoDiversoAnnullaLIngresso) {
    DispositivoProva a(QStringLiteral("A"), "http://127.0.0.1:1");
    const std::string genesi = a.stato.io().pub();
    prova::PostinoVero postino(QStringList{QStringLiteral("--genesi"), QString::fromStdString(genesi)});
    a.stato.config()["postino"] = postino.url();
    esegui(a.stato.creaGruppo(QStringLiteral("anna@gruppo.it"), QStringLiteral("Anna")));
    ASSERT_EQ(a.stato.fase, Fase::pronto) << a.stato.errore.value_or("").toStdString();
    ASSERT_TRUE(attendi([&] { return a.stato.motore->collegato; }, 10s));

    DispositivoProva b(QStringLiteral("B"), postino.url());
    Configurazione confB(b.stato, azioniDi(b.stato));
    confB.aggiungiDispositivo();
    ASSERT_TRUE(attendi([&] { return confB.inAttesa(); }, 10s)) << b.stato.errore.value_or("").toStdString();
    std::optional<Abbinamento> ab;
    ASSERT_TRUE(attendi(
        [&] {
            if (!a.stato.motore->abbinamenti.empty()) ab = a.stato.motore->abbinamenti.begin()->second;
            return ab.has_value();
        },
        10s));
    const Abbinamento daConfermare = *ab;
    esegui(a.stato.esegui([daConfermare](Motore& m) { return m.approvaAbbinamento(daConfermare); }));
    // Approved, but no code yet: B still waits, and says it waits for the code.
    ASSERT_TRUE(attendi([&] { return b.stato.attesaCodiceGruppo; }, 10s));
    EXPECT_TRUE(confB.inAttesa());
    EXPECT_NE(confB.testoCodiceGruppo().indexOf(QStringLiteral("Ora scrivi il codice del gruppo")), -1);
    std::string altro = codiceAbbinamento(b.stato.io().pub());
    confB.scriviCodiceGruppo(QString::fromStdString(altro));
    ASSERT_TRUE(attendi([&] { return b.stato.fase == Fase::configurazione && !confB.occupato(); }, 10s));
    EXPECT_NE(
        b.stato.errore.value_or("").indexOf(QStringLiteral("ingresso nel gruppo: il codice del gruppo non coincide")),
        -1)
        << b.stato.errore.value_or("").toStdString();
    EXPECT_FALSE(b.configSalvata().contains("genesi"));
    EXPECT_FALSE(b.stato.motore);
}

TEST_F(Gruppo, UnaGenesiNonFissataSpiegaConChiaveECodice) {
    prova::PostinoVero postino;
    DispositivoProva d(QStringLiteral("G"), postino.url());
    ASSERT_EQ(d.stato.fase, Fase::configurazione);
    d.stato.config()["persona"] = "vecchia@gruppo.it";
    esegui(d.stato._salvaConfig());
    esegui(d.stato.creaGruppo(QStringLiteral("anna@gruppo.it"), QStringLiteral("Anna")));
    const std::string pub = d.stato.io().pub();
    EXPECT_EQ(d.stato.errore,
              QStringLiteral("Il postino non conosce ancora questo dispositivo come primo del gruppo. Chiedi a Claude "
                             "di fissare la genesi con la chiave ") +
                  QString::fromStdString(pub) + QStringLiteral(" (codice ") +
                  QString::fromStdString(codiceAbbinamento(pub)) + QStringLiteral("), poi riprova."));
    EXPECT_EQ(d.stato.fase, Fase::configurazione);
    EXPECT_EQ(d.stato.motore, nullptr);
    // Nothing half-written: no genesis, and what was stored before stays, also in memory.
    EXPECT_FALSE(d.configSalvata().contains("genesi"));
    EXPECT_EQ(d.configSalvata().value("persona", ""), "vecchia@gruppo.it");
    EXPECT_EQ(d.stato.collega(), QStringLiteral("vecchia@gruppo.it"));

    // Any other refusal is prefixed.
    esegui(d.stato.creaGruppo(QStringLiteral("senza-chiocciola"), QString()));
    EXPECT_EQ(d.stato.errore, QStringLiteral("creazione del gruppo: email non valida"));
}

TEST_F(Gruppo, UnIngressoSenzaConfermaSiAnnullaOScade) {
    prova::PostinoVero postino;
    DispositivoProva d(QStringLiteral("I"), postino.url());
    ASSERT_EQ(d.stato.fase, Fase::configurazione);

    // "Annulla" returns at once; the join ends by itself before its next poll, with no message.
    bool finito = false;
    auto corpo = [&]() -> QCoro::Task<void> {
        const std::optional<QString> persona = QStringLiteral("Carla@Gruppo.it");
        co_await d.stato.unisciti(persona);
        finito = true;
    };
    auto ingresso = corpo();
    ASSERT_TRUE(attendi([&] { return d.stato.fase == Fase::ingresso; }, 10s))
        << d.stato.errore.value_or("").toStdString();
    EXPECT_TRUE(d.stato.codiceIngresso.has_value());
    d.stato.annullaIngresso();
    EXPECT_EQ(d.stato.fase, Fase::configurazione);
    ASSERT_TRUE(attendi([&] { return finito; }, 10s));
    EXPECT_EQ(d.stato.errore, std::nullopt);
    EXPECT_EQ(d.stato.fase, Fase::configurazione);
    EXPECT_EQ(d.configSalvata().value("persona", ""), "carla@gruppo.it");

    // The polls run out: back to the choices with the message; no genesis stored.
    tempi().tentativiIngresso = 3;
    esegui(d.stato.unisciti(std::nullopt), 10s);
    EXPECT_EQ(d.stato.fase, Fase::configurazione);
    EXPECT_EQ(d.stato.errore, QStringLiteral("nessuna conferma in 10 minuti: riprova"));
    EXPECT_FALSE(d.configSalvata().contains("persona"));
    EXPECT_FALSE(d.configSalvata().contains("genesi"));

    // The relay gone: the request itself fails.
    postino.ferma();
    esegui(d.stato.unisciti(std::nullopt), 40s);
    EXPECT_EQ(d.stato.fase, Fase::configurazione);
    ASSERT_TRUE(d.stato.errore.has_value());
    EXPECT_TRUE(d.stato.errore->startsWith(QStringLiteral("ingresso nel gruppo: "))) << d.stato.errore->toStdString();
}

}  // namespace
}  // namespace olmavanti
