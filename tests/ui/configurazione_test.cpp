// The set-up screen's presenter: the dialogs of the three flows, what reaches the application
// state, the busy buttons, the waiting texts, the key and the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTest>

#include "banco.h"
#include "core/proto/protocollo.h"
#include "ui/configurazione.h"

namespace olmavanti {
namespace {

using banco::Banco;
using namespace std::chrono_literals;

// The presenter over a device without a group, its operations recorded and each lasting 30 ms.
struct Schermata {
    // Each instance starts from a cleared engine in the configurazione phase and replaces the
    // three flows' actions with recorders. creaGruppo and unisciti then wait 30 ms, so occupato()
    // stays true long enough to be seen. impostaNome and annullaIngresso return at once.
    Schermata() {
        b.stato.motore.reset();
        b.stato.fase = Fase::configurazione;
        c = std::make_unique<Configurazione>(b.stato, b.azioni());
        c->azioniConfigurazione.impostaNome = [this](QString nome) -> QCoro::Task<void> {
            chiamate << QStringLiteral("nome:") + nome;
            co_return;
        };
        c->azioniConfigurazione.creaGruppo = [this](QString email, QString nome) -> QCoro::Task<void> {
            chiamate << QStringLiteral("crea:") + email + QLatin1Char('|') + nome;
            co_await QCoro::sleepFor(30ms);
        };
        // With no person given, unisciti records "-". This is why the add-device flow, which
        // passes none, reads "unisciti:-".
        c->azioniConfigurazione.unisciti = [this](std::optional<QString> persona) -> QCoro::Task<void> {
            chiamate << QStringLiteral("unisciti:") + persona.value_or(QStringLiteral("-"));
            co_await QCoro::sleepFor(30ms);
        };
        c->azioniConfigurazione.annullaIngresso = [this] { chiamate << QStringLiteral("annulla"); };
    }
    // Processes events until the presenter is no longer busy and returns false if that takes over
    // 3 s. Callers must check the result, or a hung action would go unnoticed.
    bool finito() {
        return QTest::qWaitFor([&] { return !c->occupato(); }, 3000);
    }
    Banco b;
    std::unique_ptr<Configurazione> c;
    QStringList chiamate;
};

TEST(Configurazione, IDialoghiDeiTreFlussi) {
    struct Caso {
        const char* flusso;
        QStringList risposta;
        QStringList chiamate;
        QString errore;
    };
    const Caso casi[] = {
        // Blank e-mail: nothing, and no message.
        {"crea", {QStringLiteral("   "), QStringLiteral("Anna")}, {}, {}},
        {"collega", {QString()}, {}, {}},
        {"crea",
         {QStringLiteral(" anna@gruppo.it "), QStringLiteral("  ")},
         {QStringLiteral("nome:PC di prova"), QStringLiteral("crea:anna@gruppo.it|")},
         {}},
        {"collega", {QStringLiteral("carlo")}, {}, QStringLiteral("email non valida")},
        // The e-mail as typed, trimmed; the application state normalises it.
        {"collega",
         {QStringLiteral(" Carlo@Gruppo.IT ")},
         {QStringLiteral("nome:PC di prova"), QStringLiteral("unisciti:Carlo@Gruppo.IT")},
         {}},
    };
    for (const Caso& caso : casi) {
        // Labels every failure with the flow and the answers joined by "|", since the cases share
        // one loop.
        SCOPED_TRACE(std::string(caso.flusso) + " " + caso.risposta.join(QLatin1Char('|')).toStdString());
        Schermata s;
        s.c->impostaNome(QStringLiteral("PC di prova"));
        if (std::string_view(caso.flusso) == "crea")
            s.c->creaGruppo();
        else
            s.c->sonoCollega();
        // A non-empty "tipo" means a dialog is open. After rispondi it must be empty whether the
        // answer was accepted or rejected.
        EXPECT_FALSE(s.c->dialogo().value(QStringLiteral("tipo")).toString().isEmpty());
        s.c->rispondi(caso.risposta);
        EXPECT_TRUE(s.c->dialogo().value(QStringLiteral("tipo")).toString().isEmpty());
        EXPECT_TRUE(s.finito());
        EXPECT_EQ(s.chiamate, caso.chiamate);
        EXPECT_EQ(s.c->errore(), caso.errore);
    }

    // The questions themselves.
    Schermata s;
    s.c->creaGruppo();
    QVariantMap d = s.c->dialogo();
    EXPECT_EQ(d.value(QStringLiteral("titolo")), QStringLiteral("Crea il gruppo"));
    QVariantList campi = d.value(QStringLiteral("campi")).toList();
    ASSERT_EQ(campi.size(), 2);
    EXPECT_EQ(campi[0].toMap().value(QStringLiteral("etichetta")), QStringLiteral("La tua email"));
    // The creation dialog pre-fills the e-mail with Configurazione::emailPredefinita(). The
    // colleague dialog instead starts empty, as checked below.
    EXPECT_EQ(campi[0].toMap().value(QStringLiteral("valore")), Configurazione::emailPredefinita());
    EXPECT_EQ(campi[1].toMap().value(QStringLiteral("etichetta")), QStringLiteral("Il tuo nome"));
    // "Annulla" or dismissing: no answer.
    s.c->chiudiDialogo();
    // The dialog was already closed, so this late answer must reach no action. The empty chiamate
    // list at the end confirms it.
    s.c->rispondi({QStringLiteral("anna@gruppo.it")});
    s.c->sonoCollega();
    d = s.c->dialogo();
    EXPECT_EQ(d.value(QStringLiteral("titolo")), QStringLiteral("Sono un collega"));
    campi = d.value(QStringLiteral("campi")).toList();
    ASSERT_EQ(campi.size(), 1);
    EXPECT_EQ(campi[0].toMap().value(QStringLiteral("valore")).toString(), QString());
    s.c->chiudiDialogo();
    EXPECT_TRUE(s.chiamate.isEmpty());
}

// aggiungiDispositivo joins with no person and marks the presenter busy. The three presses that
// follow, including the two that would open dialogs, are ignored. So exactly one name-and-join
// pair is recorded, with the state's current name.
TEST(Configurazione, ITreTastiRestanoSpentiFinCheLAzioneFinisce) {
    Schermata s;
    s.c->aggiungiDispositivo();
    EXPECT_TRUE(s.c->occupato());
    // Presses while busy do nothing.
    s.c->aggiungiDispositivo();
    s.c->sonoCollega();
    s.c->creaGruppo();
    EXPECT_TRUE(s.c->dialogo().value(QStringLiteral("tipo")).toString().isEmpty());
    EXPECT_TRUE(s.finito());
    EXPECT_EQ(s.chiamate, (QStringList{QStringLiteral("nome:") + s.b.stato.nome(), QStringLiteral("unisciti:-")}));
}

TEST(Configurazione, AttesaCodiceETitolo) {
    Schermata s;
    EXPECT_FALSE(s.c->inAttesa());
    // The title follows config "lingua" on each read, without a notifica.
    EXPECT_EQ(s.c->titolo(), QStringLiteral("Olmavanti"));
    s.b.stato.config()["lingua"] = "en";
    EXPECT_EQ(s.c->titolo(), QStringLiteral("Brightwade"));
    // Outside the ingresso phase, annulla records nothing.
    s.c->annulla();
    EXPECT_TRUE(s.chiamate.isEmpty());

    s.b.stato.fase = Fase::ingresso;
    s.b.stato.codiceIngresso = QStringLiteral("ABCD-EFGH");
    // The phase and code are changed and then announced with notifica before inAttesa and codice
    // are read.
    s.b.stato.notifica();
    EXPECT_TRUE(s.c->inAttesa());
    EXPECT_EQ(s.c->codice(), QStringLiteral("ABCD-EFGH"));
    EXPECT_EQ(s.c->testoAttesa(),
              QStringLiteral("Su un dispositivo già nel gruppo arriva la richiesta con questo codice: confermala lì."));
    // Once config has a "persona", the waiting text changes to the one that asks both sides to
    // compare the code.
    s.b.stato.config()["persona"] = "carlo@gruppo.it";
    EXPECT_EQ(s.c->testoAttesa(), QStringLiteral("Chi ti ha aggiunto (o un tuo dispositivo già nel gruppo) riceve la "
                                                 "richiesta con questo codice: confrontatelo, per telefono o di "
                                                 "persona, prima che la confermi."));
    s.c->annulla();
    EXPECT_EQ(s.chiamate, QStringList{QStringLiteral("annulla")});
}

// A started application state (its seed in the Secret Service): the key shown and copied, and
// an emptied name field that becomes the default name.
TEST(Configurazione, ChiaveAppuntiENomePredefinito) {
    // Uses a real AppStato in a temporary folder. The per-process name keeps concurrent runs
    // apart. avviaAllaConfigurazione returns an empty string when it succeeds.
    QTemporaryDir cartella;
    AppStato stato;
    ASSERT_EQ(banco::avviaAllaConfigurazione(
                  stato, cartella, QStringLiteral("olmavanti-prova-configurazione-%1").arg(QCoreApplication::applicationPid())),
              "");
    banco::postinoChiuso(stato);

    Configurazione c(stato, azioniDi(stato));
    const std::string pub = stato.io().pub();
    EXPECT_EQ(c.chiave().toStdString(), pub);
    // The key text is the public key, a newline, "codice " and the pairing code that
    // codiceAbbinamento derives from that same key.
    EXPECT_EQ(c.testoChiave(), QString::fromStdString(pub + "\ncodice " + codiceAbbinamento(pub)));
    // The clipboard is emptied first, so the comparison below can only pass if copia wrote the
    // key.
    QGuiApplication::clipboard()->clear();
    c.copia();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), pub);

    EXPECT_EQ(c.nome(), stato.nomePredefinito());
    // A blank name is saved as the default name when the flow starts, as the config "nome" check
    // shows.
    c.impostaNome(QStringLiteral("   "));
    c.aggiungiDispositivo();
    // The real join runs here, hence the 20 s wait. It ends in failure: the phase stays
    // configurazione, and stato.errore carries the "ingresso nel gruppo: " prefix.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.occupato(); }, 20000));
    EXPECT_EQ(stato.config().value("nome", ""), stato.nomePredefinito().toStdString());
    EXPECT_EQ(stato.fase, Fase::configurazione);
    ASSERT_TRUE(stato.errore.has_value());
    EXPECT_TRUE(stato.errore->startsWith(QStringLiteral("ingresso nel gruppo: "))) << stato.errore->toStdString();
}

}  // namespace
}  // namespace olmavanti
