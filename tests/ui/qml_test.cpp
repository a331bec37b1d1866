// Every screen and card loads under the software renderer with no QML warning; a card driven
// through its controls sends the choice composed on it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QTcpServer>
#include <QTest>
#include <map>

#include "banco.h"
#include "ui/editor_persona.h"
#include "ui/finestra.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/scelta_data.h"
#include "ui/sezione_gruppo.h"
#include "ui/tema_sistema.h"
#include "ui/testi.h"

namespace olmavanti {
namespace {

using banco::Banco;

// Collects every warning of the QML engine and of JavaScript.
class AvvisiQml {
public:
    AvvisiQml() {
        _elenco().clear();
        _prima = qInstallMessageHandler(&AvvisiQml::_gestore);
    }
    ~AvvisiQml() { qInstallMessageHandler(_prima); }
    QStringList elenco() const { return _elenco(); }

private:
    static QStringList& _elenco() {
        static QStringList e;
        return e;
    }
    static void _gestore(QtMsgType tipo, const QMessageLogContext& contesto, const QString& testo) {
        const QString categoria = QString::fromLatin1(contesto.category ? contesto.category : "");
        const bool diQml = categoria.contains(QLatin1String("qml")) || categoria.contains(QLatin1String("js")) ||
                           categoria.contains(QLatin1String("quick")) || testo.contains(QLatin1String("qrc:/"));
        if (tipo != QtDebugMsg && tipo != QtInfoMsg && diQml) _elenco() << categoria + QLatin1String(": ") + testo;
    }
    QtMessageHandler _prima = nullptr;
};

// The first visible item of that name in the visual tree.
QQuickItem* trovaSotto(QQuickItem* radice, const QString& nome) {
    if (!radice->isVisible()) return nullptr;
    if (radice->objectName() == nome) return radice;
    for (QQuickItem* figlio : radice->childItems())
        if (QQuickItem* i = trovaSotto(figlio, nome)) return i;
    return nullptr;
}
QQuickItem* trova(QQuickWindow* f, const QString& nome) {
    return trovaSotto(f->contentItem(), nome);
}

// Lets the scene settle: layouts, transitions, the window's own frame.
void assesta(QQuickWindow* f) {
    QQuickItem* nav = trovaSotto(f->contentItem(), QStringLiteral("navigatore"));
    if (nav) (void)QTest::qWaitFor([&] { return !nav->property("busy").toBool(); }, 3000);
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        f->grabWindow();
    }
}

// The waits below end as soon as what they wait for happens; the limit only stops a test that
// would otherwise hang, and is generous because a loaded machine draws slowly.
constexpr int kAttesa = 30'000;

// Whether the item leaves the screen (a pop runs its transition first).
bool sparisce(QQuickWindow* f, const QString& nome) {
    return QTest::qWaitFor([&] { return trova(f, nome) == nullptr; }, kAttesa);
}

// The item, once on screen (a dialog opens on the next frames).
QQuickItem* appare(QQuickWindow* f, const QString& nome) {
    (void)QTest::qWaitFor([&] { return trova(f, nome) != nullptr; }, kAttesa);
    return trova(f, nome);
}

void clic(QQuickWindow* f, QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    const QPointF centro = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
    QTest::mouseClick(f, Qt::LeftButton, Qt::NoModifier, centro.toPoint());
    assesta(f);
}

struct Scena {
    Banco b;
    std::unique_ptr<FinestraQml> finestra;
    QQuickWindow* f = nullptr;

    explicit Scena(QString lingua = QStringLiteral("it_IT")) {
        b.gruppo();
        b.sblocca();
        finestra = std::make_unique<FinestraQml>(b.stato, b.azioni(), lingua);
    }
    void mostra(int larghezza = 900, int altezza = 1400) {
        f = finestra->carica();
        ASSERT_NE(f, nullptr);
        f->resize(larghezza, altezza);
        finestra->mostra();
        assesta(f);
    }
};

TEST(Qml, IlRaccoglitoreVedeGliAvvisiQml) {
    AvvisiQml avvisi;
    QQmlEngine motore;
    QQmlComponent c(&motore);
    c.setData("import QtQuick\nItem { width: nessuno.larghezza }", QUrl(QStringLiteral("qrc:/prova/Guasto.qml")));
    std::unique_ptr<QObject> o(c.create());
    EXPECT_FALSE(avvisi.elenco().isEmpty());
}

TEST(Qml, OgniSchermataSiCaricaSenzaAvvisi) {
    AvvisiQml avvisi;
    Scena s;
    s.b.stato.fase = Fase::avvio;
    s.mostra();
    EXPECT_NE(trova(s.f, QStringLiteral("paginaAvvio")), nullptr);
    s.b.stato.errore = QStringLiteral("avvio: la configurazione non è un oggetto JSON");
    s.b.stato.notifica();
    assesta(s.f);

    s.b.stato.errore.reset();
    s.b.stato.fase = Fase::configurazione;
    s.finestra->radice().consegna(nullptr);
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("paginaConfigurazione")), nullptr);

    // Home with something of every kind, every section, both widths.
    s.b.stato.fase = Fase::pronto;
    s.b.richiesta("r1", "infra/db");
    s.b.richiesta("r2", "infra/@nomi", {"nomi"})->problema = "vault bloccato su questo dispositivo";
    s.b.proposta("p1", {Json{{"tipo", "ambito+"}, {"dati", {{"nome", "web"}}}}});
    s.b.abbinamento("a1", "host", "build-02", std::nullopt);
    s.b.motore->storico.push_back(
        {{"evento", "richiesta"}, {"host", "h"}, {"voce", "v"}, {"motivo", "m"}, {"quando", 1'800'000'000}});
    s.b.stato.errore = QStringLiteral("postino 500: guasto");
    s.b.stato.notifica();
    assesta(s.f);
    ASSERT_NE(trova(s.f, QStringLiteral("home")), nullptr);
    EXPECT_NE(trova(s.f, QStringLiteral("rail")), nullptr);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("barra")));
    for (int sezione = 0; sezione < 6; ++sezione) {
        s.finestra->radice().home()->scegliSezione(sezione);
        assesta(s.f);
    }
    s.finestra->radice().home()->scegliSezione(0);
    s.f->resize(800, 900);
    assesta(s.f);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("rail")));
    EXPECT_NE(trova(s.f, QStringLiteral("barra")), nullptr);
    s.f->resize(801, 900);
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("rail")), nullptr);

    // Tapping a request opens its card; tapping back closes it.
    clic(s.f, trova(s.f, QStringLiteral("elemento_richiesta")));
    ASSERT_NE(appare(s.f, QStringLiteral("schedaRichiesta")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("indietro")));
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("schedaRichiesta")));

    // The cards, each kind; from a notification they open without a transition.
    s.finestra->apriRichiesta(QStringLiteral("r2"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("boxProblema")), nullptr);
    s.finestra->apriProposta(QStringLiteral("p1"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("schedaProposta")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("approva")));
    EXPECT_EQ(s.b.decisioniProposte.size(), 1u);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("schedaProposta")));

    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

TEST(Qml, ChiaviPermessiImpostazioniEDialoghi) {
    AvvisiQml avvisi;
    Scena s;
    s.finestra->radice().consegna(nullptr);
    s.b.stato.vault->voci = {banco::voceDiProgetto("v1", "infra/db", {"Progetto Infra"}, {"PGHOST"}),
                             banco::voceDiProgetto("v2", "infra/ci", {"Progetto Infra"})};
    s.b.applica(s.b.registro.permesso("t1", s.b.registro.datiPermesso("p1", "infra/db", "h1", "token-sempre")));
    s.b.stato.notifica();
    s.mostra();
    Home* home = s.finestra->radice().home();

    // Keys: the new-item page over the home screen, typed into; the value field hides its text.
    home->scegliSezione(4);
    assesta(s.f);
    clic(s.f, trova(s.f, QStringLiteral("aggiungiChiave")));
    ASSERT_NE(appare(s.f, QStringLiteral("NuovaVoce")), nullptr);
    QQuickItem* servizio = trova(s.f, QStringLiteral("campo_servizio"));
    ASSERT_NE(servizio, nullptr);
    servizio->forceActiveFocus();
    for (char c : std::string("Stripe")) QTest::keyClick(s.f, c);
    assesta(s.f);
    EXPECT_TRUE(
        trova(s.f, QStringLiteral("nomeComposto"))->property("text").toString().contains(QStringLiteral("Stripe")));
    QQuickItem* valore = trova(s.f, QStringLiteral("campo_valore"));
    ASSERT_NE(valore, nullptr);
    EXPECT_EQ(valore->property("echoMode").toInt(), 2);  // TextInput.Password
    valore->forceActiveFocus();
    for (char c : std::string("sk_1")) QTest::keyClick(s.f, c);
    ASSERT_NE(home->chiavi()->nuova(), nullptr);
    EXPECT_TRUE(home->chiavi()->nuova()->haValore());
    clic(s.f, trova(s.f, QStringLiteral("indietro")));
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("NuovaVoce")));
    EXPECT_EQ(home->chiavi()->nuova(), nullptr);
    home->chiavi()->rinomina(QStringLiteral("v1"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("confermaRinomina")), nullptr);
    home->chiavi()->annullaRinomina();
    home->chiavi()->cestina(QStringLiteral("v2"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("confermaCestino")), nullptr);
    home->chiavi()->rispondiCestino(false);
    assesta(s.f);

    // Permissions, with the revoke confirmation.
    home->scegliSezione(1);
    assesta(s.f);
    // Under load the list may still be placing its cards: click once the button is there, and
    // again if the click landed before the card did, until the presenter has the question.
    ASSERT_NE(appare(s.f, QStringLiteral("revoca")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!home->permessi()->revocaId().isEmpty()) return true;
            if (QQuickItem* r = trova(s.f, QStringLiteral("revoca"))) clic(s.f, r);
            return !home->permessi()->revocaId().isEmpty();
        },
        kAttesa));
    EXPECT_NE(appare(s.f, QStringLiteral("confermaRevoca")), nullptr);
    home->permessi()->rispondiRevoca(false);
    assesta(s.f);
    EXPECT_EQ(s.b.eseguite, 0);

    // Settings: the vault row's "Sblocca" opens the unlock dialog, the password field is hidden.
    home->scegliSezione(5);
    s.b.stato.vault->credenziali.reset();
    s.b.stato.notifica();
    assesta(s.f);
    clic(s.f, trova(s.f, QStringLiteral("sbloccaVault")));
    ASSERT_NE(appare(s.f, QStringLiteral("passwordSblocco")), nullptr);
    EXPECT_EQ(trova(s.f, QStringLiteral("passwordSblocco"))->property("echoMode").toInt(), 2);
    EXPECT_EQ(trova(s.f, QStringLiteral("codiceSblocco")), nullptr);
    home->impostazioni()->sblocco()->_fallito(true, std::nullopt);
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("codiceSblocco")), nullptr);
    EXPECT_EQ(trova(s.f, QStringLiteral("pulsanteSblocco"))->property("text").toString(), QStringLiteral("Conferma"));
    home->impostazioni()->chiudiSblocco();
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("passwordSblocco")));
    // The home screen's notice opens it too.
    home->premiAvviso(QStringLiteral("sblocca"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("passwordSblocco")), nullptr);
    home->impostazioni()->chiudiSblocco();
    assesta(s.f);
    home->impostazioni()->aggiornamenti()->_apriPagina(QStringLiteral("errore"));
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("siAggiorna")), nullptr);
    home->impostazioni()->aggiornamenti()->rispondi(false);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("siAggiorna")));
    clic(s.f, trova(s.f, QStringLiteral("informazioni")));
    EXPECT_NE(appare(s.f, QStringLiteral("versioneInformazioni")), nullptr);

    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

TEST(Qml, SchedaGuidataConTokenEUltimaDurata) {
    AvvisiQml avvisi;
    Scena s(QStringLiteral("de_DE"));
    s.finestra->radice().consegna(nullptr);
    s.b.richiesta("r1", "infra/db");
    s.b.stato.notifica();
    s.mostra();
    s.finestra->apriRichiesta(QStringLiteral("r1"));
    assesta(s.f);
    ASSERT_NE(trova(s.f, QStringLiteral("schedaRichiesta")), nullptr);
    EXPECT_EQ(s.f->title(), QStringLiteral("Brightwade"));

    clic(s.f, trova(s.f, QStringLiteral("tipo_token")));
    clic(s.f, trova(s.f, QStringLiteral("durata_6")));
    QQuickItem* approva = trova(s.f, QStringLiteral("approva"));
    ASSERT_NE(approva, nullptr);
    EXPECT_EQ(approva->property("text").toString(), QString::fromUtf8("Approve: always · With a token"));
    clic(s.f, approva);
    ASSERT_EQ(s.b.decisioni.size(), 1u);
    EXPECT_EQ(s.b.decisioni[0].first, QStringLiteral("r1"));
    EXPECT_EQ(s.b.decisioni[0].second.modo, "token-sempre");
    // Decided: the card closed.
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("schedaRichiesta")));
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

void tuttiGliElementi(QQuickItem* i, std::vector<QQuickItem*>& out) {
    out.push_back(i);
    for (QQuickItem* figlio : i->childItems()) tuttiGliElementi(figlio, out);
}

TEST(Qml, ConfigurazioneEGruppoSiCaricanoSenzaAvvisi) {
    AvvisiQml avvisi;
    Scena s;
    // The set-up screen, its question, the wait.
    s.b.stato.motore.reset();
    s.b.stato.fase = Fase::configurazione;
    s.finestra->radice().consegna(nullptr);
    s.mostra(801, 900);
    ASSERT_NE(trova(s.f, QStringLiteral("paginaConfigurazione")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("apriChiave")));
    EXPECT_NE(appare(s.f, QStringLiteral("copiaChiave")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("sonoCollega")));
    QQuickItem* campo = trova(s.f, QStringLiteral("campo0"));
    ASSERT_NE(campo, nullptr);
    campo->setProperty("text", QStringLiteral("senza chiocciola"));
    clic(s.f, trova(s.f, QStringLiteral("chiediAvanti")));
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("campo0")));
    EXPECT_EQ(s.b.stato.errore, QStringLiteral("email non valida"));
    EXPECT_NE(trova(s.f, QStringLiteral("erroreConfigurazione")), nullptr);
    s.b.stato.fase = Fase::ingresso;
    s.b.stato.codiceIngresso = QStringLiteral("ABCD-EFGH");
    s.b.stato.notifica();
    assesta(s.f);
    QQuickItem* codice = trova(s.f, QStringLiteral("codiceIngresso"));
    ASSERT_NE(codice, nullptr);
    EXPECT_EQ(codice->property("text").toString(), QStringLiteral("ABCD-EFGH"));
    EXPECT_EQ(trova(s.f, QStringLiteral("aggiungiDispositivo")), nullptr);

    // The group section, its dialogs, the editor with the date picker driven by the keyboard.
    s.b.stato.errore.reset();
    s.b.stato.motore = s.b.motore;
    s.b.stato.fase = Fase::pronto;
    s.b.stato.notifica();
    assesta(s.f);
    Home* home = s.finestra->radice().home();
    ASSERT_NE(home, nullptr);
    home->scegliSezione(3);
    assesta(s.f);
    ASSERT_NE(trova(s.f, QStringLiteral("SezioneGruppo")), nullptr);
    EXPECT_NE(trova(s.f, QStringLiteral("nuovoProgetto")), nullptr);
    home->gruppo()->apriNuovoProgetto();
    assesta(s.f);
    EXPECT_NE(trova(s.f, QStringLiteral("nomeProgetto")), nullptr);
    home->gruppo()->chiudiNuovoProgetto();
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("nomeProgetto")));
    home->gruppo()->togliComputer(QString::fromStdString(s.b.registro.pub("h1")));
    assesta(s.f);
    ASSERT_NE(trova(s.f, QStringLiteral("confermaSi")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("confermaAnnulla")));
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("confermaSi")));
    EXPECT_EQ(s.b.eseguite, 0);
    home->gruppo()->modificaPersona(QStringLiteral("carlo@gruppo.it"));
    assesta(s.f);
    ASSERT_NE(trova(s.f, QStringLiteral("salvaEditor")), nullptr);
    clic(s.f, trova(s.f, QStringLiteral("scadenza")));
    ASSERT_NE(appare(s.f, QStringLiteral("grigliaMese")), nullptr);
    // The picker takes the keyboard once its entry transition is over.
    QTest::qWait(400);
    QTest::keyClick(s.f, Qt::Key_Right);
    QTest::keyClick(s.f, Qt::Key_Return);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("grigliaMese")));
    ASSERT_NE(home->gruppo()->editor(), nullptr);
    const QDate scelto = QDate::currentDate().addDays(91);
    EXPECT_EQ(home->gruppo()->editor()->scade(), fineGiorno(scelto));
    // On a month whose 1st opens the week (Monday here), the grid's six weeks start with one wholly
    // of the month before: no row is drawn without a day of the month shown.
    clic(s.f, trova(s.f, QStringLiteral("scadenza")));
    QQuickItem* griglia = appare(s.f, QStringLiteral("grigliaMese"));
    ASSERT_NE(griglia, nullptr);
    SceltaData* scelta = home->gruppo()->editor()->sceltaData();
    for (int i = 0; i < 12 && QDate(scelta->anno(), scelta->mese() + 1, 1).dayOfWeek() != Qt::Monday; ++i)
        scelta->mostraMese(1);
    const QDate primo(scelta->anno(), scelta->mese() + 1, 1);
    ASSERT_EQ(primo.dayOfWeek(), Qt::Monday) << primo.toString(Qt::ISODate).toStdString();
    assesta(s.f);
    std::map<int, std::pair<int, int>> righe;  // the row's y: its cells drawn, those of the month
    std::vector<QQuickItem*> celle;
    tuttiGliElementi(griglia, celle);
    qreal altezzaCella = 0;
    for (QQuickItem* c : celle) {
        if (!c->property("delMese").isValid() || !c->isVisible() || c->height() <= 0) continue;
        auto& riga = righe[qRound(c->mapToItem(griglia, QPointF()).y())];
        ++riga.first;
        if (c->property("delMese").toBool()) ++riga.second;
        altezzaCella = c->height();
    }
    ASSERT_EQ(righe.size(), static_cast<std::size_t>((primo.daysInMonth() + 6) / 7));
    for (const auto& [y, riga] : righe) {
        EXPECT_EQ(riga.first, 7) << "riga a y=" << y;
        EXPECT_GT(riga.second, 0) << "riga a y=" << y << " senza giorni del mese";
    }
    // Nor is the room of an empty week kept, above or below the weeks drawn.
    EXPECT_LE(righe.begin()->first, 1);
    EXPECT_LE(griglia->height(), righe.rbegin()->first + altezzaCella + 1);
    QTest::keyClick(s.f, Qt::Key_Escape);
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("grigliaMese")));
    clic(s.f, trova(s.f, QStringLiteral("annullaEditor")));
    EXPECT_TRUE(sparisce(s.f, QStringLiteral("salvaEditor")));

    // A colleague's view.
    auto carlo = std::make_shared<Motore>(
        s.b.archivio, std::nullopt,
        std::shared_ptr<const Firmatario>(&s.b.registro.chiave("c1"), [](const Firmatario*) {}), "telefono di Carlo",
        "http://127.0.0.1:1", Sodio::contesto(), nullptr);
    *carlo->stato = *s.b.motore->stato;
    s.b.stato.motore = carlo;
    s.b.stato.notifica();
    assesta(s.f);
    EXPECT_EQ(trova(s.f, QStringLiteral("nuovoProgetto")), nullptr);
    EXPECT_EQ(trova(s.f, QStringLiteral("nuovoCollega")), nullptr);
    s.b.stato.motore = s.b.motore;
    s.b.stato.notifica();
    assesta(s.f);
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

TEST(Qml, IlPulsanteDiChiusuraNascondeLaFinestra) {
    Scena s;
    s.mostra(900, 700);
    ASSERT_TRUE(s.f->isVisible());
    EXPECT_FALSE(s.f->close());
    EXPECT_FALSE(s.f->isVisible());
    s.finestra->mostra();
    EXPECT_TRUE(s.f->isVisible());
}

// Every item in the scene, popups included.
// Names from agents, the relay and the vault carry markup and images: every screen and dialog
// shows them as they are, loads nothing and does not crash (a ComboBox row used to).
TEST(Qml, ITestiDaFuoriNonSonoMaiMarkup) {
    AvvisiQml avvisi;
    QTcpServer spia;
    ASSERT_TRUE(spia.listen(QHostAddress::LocalHost));
    int connessioni = 0;
    QObject::connect(&spia, &QTcpServer::newConnection, [&] { ++connessioni; });
    const std::string remota = "<img src=\"http://127.0.0.1:" + std::to_string(spia.serverPort()) + "/x.png\">";
    const std::string locale = "<img src=\"file:///x\">";
    const std::string marca = "<b>" + remota + "</b>" + locale + "x";

    Scena s;
    s.finestra->radice().consegna(nullptr);
    s.b.applica(s.b.registro.persona("t1", "m@gruppo.it", "collega", {"infra"}, std::nullopt, marca));
    s.b.applica(s.b.registro.dispositivo("t1", marca, "m@gruppo.it"));
    s.b.applica(s.b.registro.host("t1", "h2", std::nullopt, marca));
    s.b.stato.vault->voci = {banco::voceDiProgetto("v1", "infra/" + marca, {marca}, {marca}),
                             banco::voceDiProgetto("v2", "infra/ci", {"Progetto " + locale})};
    s.b.applica(s.b.registro.permesso("t1", s.b.registro.datiPermesso("p1", "infra/db", "h1", "token-sempre")));
    auto r = s.b.richiesta("r1", "infra/" + marca);
    r->hostNome = marca;
    r->motivo = marca;
    r->etichetta = marca;
    auto p = s.b.proposta("p1", {Json{{"tipo", "ambito+"}, {"dati", {{"nome", "web"}}}}});
    p->motivo = marca;
    p->hostNome = marca;
    s.b.abbinamento("a1", "host", marca, "m@gruppo.it");
    s.b.stato.errore = QString::fromStdString(marca);
    s.b.stato.notifica();
    s.mostra(960, 700);
    Home* home = s.finestra->radice().home();

    // Checked as each screen shows: a card's items are gone once it closes.
    int conMarca = 0;
    QStringList comeMarkup;
    auto raccogli = [&] {
        QQuickItem* radice = s.f->contentItem();
        while (radice->parentItem()) radice = radice->parentItem();
        std::vector<QQuickItem*> visti;
        tuttiGliElementi(radice, visti);
        for (QQuickItem* i : visti) {
            const QVariant testo = i->property("text");
            if (testo.typeId() != QMetaType::QString || !testo.toString().contains(QStringLiteral("<img"))) continue;
            const QVariant formato = i->property("textFormat");
            if (!formato.isValid()) continue;  // a field or a control: the text is drawn by an item below
            ++conMarca;
            if (formato.toInt() != 0)
                comeMarkup << QString::fromLatin1(i->metaObject()->className()) + QStringLiteral(": ") +
                                  testo.toString();
        }
    };
    for (int sezione = 0; sezione < 6; ++sezione) {
        home->scegliSezione(sezione);
        assesta(s.f);
        raccogli();
    }
    s.finestra->apriRichiesta(QStringLiteral("r1"));
    assesta(s.f);
    raccogli();
    s.finestra->apriProposta(QStringLiteral("p1"));
    assesta(s.f);
    raccogli();
    s.finestra->radice().home();
    // The dialogs whose titles and rows carry names.
    home->scegliSezione(3);
    home->gruppo()->togliComputer(QString::fromStdString(s.b.registro.pub("h2")));
    assesta(s.f);
    ASSERT_NE(appare(s.f, QStringLiteral("confermaSi")), nullptr);
    raccogli();
    home->gruppo()->rispondiConferma(false);
    home->gruppo()->modificaPersona(QStringLiteral("m@gruppo.it"));
    assesta(s.f);
    raccogli();
    home->scegliSezione(4);
    assesta(s.f);
    home->chiavi()->cestina(QStringLiteral("v1"));
    assesta(s.f);
    raccogli();
    home->chiavi()->rispondiCestino(false);
    home->chiavi()->aggiungi();
    QQuickItem* raccolta = appare(s.f, QStringLiteral("sceltaRaccolta"));
    ASSERT_NE(raccolta, nullptr);
    QObject* tendina = raccolta->property("popup").value<QObject*>();
    ASSERT_NE(tendina, nullptr);
    QMetaObject::invokeMethod(tendina, "open");
    assesta(s.f);
    raccogli();
    QTest::qWait(300);

    EXPECT_EQ(connessioni, 0) << "the window fetched an image named in an outside text";
    EXPECT_TRUE(comeMarkup.isEmpty()) << comeMarkup.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(conMarca, 10);
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

// WCAG relative luminance and contrast of two colours.
double luminanza(QRgb c) {
    auto canale = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canale(qRed(c)) + 0.7152 * canale(qGreen(c)) + 0.0722 * canale(qBlue(c));
}
double contrasto(QRgb a, QRgb b) {
    const double la = luminanza(a), lb = luminanza(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whether the item and all its ancestors are visible and opaque enough to be read.
bool visibileDavvero(QQuickItem* i) {
    for (; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() < 0.99) return false;
    return true;
}
bool abilitato(QQuickItem* i) {
    for (; i; i = i->parentItem())
        if (!i->isEnabled()) return false;
    return true;
}

// Measures the rendered contrast of every text under `radice`: the background is the most frequent
// colour in the text's box, the foreground the pixel farthest from it. Texts of 24 px and more, icons
// and disabled labels need 3:1, the others 4.5:1.
QStringList misuraContrasti(QQuickWindow* f, QQuickItem* radice, const QString& dove) {
    QStringList guasti;
    const QImage img = f->grabWindow().convertToFormat(QImage::Format_RGB32);
    std::vector<QQuickItem*> elementi;
    tuttiGliElementi(radice, elementi);
    for (QQuickItem* i : elementi) {
        if (!i->inherits("QQuickText") || !visibileDavvero(i)) continue;
        const QString testo = i->property("text").toString().trimmed();
        if (testo.isEmpty()) continue;
        // The painted glyphs, not the item's whole box.
        const double pw = i->property("paintedWidth").toDouble(), ph = i->property("paintedHeight").toDouble();
        // A label's padding lies outside its glyphs (a dialog's title sits 24 px in from the corner).
        const double sx = i->property("leftPadding").toDouble(), sy = i->property("topPadding").toDouble();
        QRectF r =
            i->mapRectToScene(QRectF(sx, sy, std::min(i->width() - sx, pw + 2), std::min(i->height() - sy, ph + 2)));
        if (i->property("horizontalAlignment").toInt() == Qt::AlignHCenter)
            r.moveLeft(i->mapToScene(QPointF((i->width() - pw) / 2, 0)).x());
        if (i->property("verticalAlignment").toInt() == Qt::AlignVCenter)
            r.moveTop(i->mapToScene(QPointF(0, (i->height() - ph) / 2)).y());
        const QRect box = r.toAlignedRect().intersected(img.rect());
        if (box.width() < 4 || box.height() < 4) continue;
        // Scrolled out of a clipping view: what shows there is something else.
        bool tagliato = false;
        for (QQuickItem* a = i->parentItem(); a && !tagliato; a = a->parentItem())
            if (a->clip() && !a->mapRectToScene(QRectF(0, 0, a->width(), a->height())).contains(QRectF(box)))
                tagliato = true;
        if (tagliato) continue;
        std::map<QRgb, int> conta;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) ++conta[img.pixel(x, y) & 0xffffff];
        QRgb sfondo = 0;
        int massimo = 0;
        for (const auto& [c, n] : conta)
            if (n > massimo) massimo = n, sfondo = c;
        double migliore = 1;
        for (const auto& [c, n] : conta) migliore = std::max(migliore, contrasto(c, sfondo));
        const bool icona = i->property("font").value<QFont>().family() == QStringLiteral("Material Icons");
        const int px = i->property("font").value<QFont>().pixelSize();
        const double soglia = (icona || px >= 24 || !abilitato(i)) ? 3.0 : 4.5;
        if (migliore + 0.05 < soglia)
            guasti << QStringLiteral("%1: «%2» %3:1 (soglia %4)")
                          .arg(dove, testo.left(40), QString::number(migliore, 'f', 2), QString::number(soglia));
    }
    return guasti;
}

// Every dialog of the home screen: how a person opens it, and a control that shows it open.
struct Dialogo {
    const char* nome;
    std::function<void(Home&, QQuickWindow*)> apri;
    const char* dentro;
};
std::vector<Dialogo> dialoghi() {
    return {
        {"revoca", [](Home& h, QQuickWindow*) { h.scegliSezione(1), h.permessi()->chiediRevoca(QStringLiteral("p1")); },
         "confermaRevoca"},
        {"sblocco", [](Home& h, QQuickWindow*) { h.scegliSezione(5), h.impostazioni()->mostraSblocco(); },
         "passwordSblocco"},
        {"aggiornamento",
         [](Home& h, QQuickWindow*) { h.impostazioni()->aggiornamenti()->_apriPagina(QStringLiteral("errore")); },
         "siAggiorna"},
        {"informazioni",
         [](Home& h, QQuickWindow* f) {
             h.scegliSezione(5);
             assesta(f);
             // The row may lie below the fold: pressed as the keyboard or a screen reader would.
             if (QQuickItem* riga = trova(f, QStringLiteral("informazioni")))
                 QMetaObject::invokeMethod(riga, "clicked");
         },
         "versioneInformazioni"},
        {"rinomina", [](Home& h, QQuickWindow*) { h.scegliSezione(4), h.chiavi()->rinomina(QStringLiteral("v1")); },
         "confermaRinomina"},
        {"cestino", [](Home& h, QQuickWindow*) { h.scegliSezione(4), h.chiavi()->cestina(QStringLiteral("v1")); },
         "confermaCestino"},
        {"togli progetto",
         [](Home& h, QQuickWindow*) { h.scegliSezione(3), h.gruppo()->togliProgetto(QStringLiteral("infra")); },
         "confermaSi"},
        {"nuovo progetto", [](Home& h, QQuickWindow*) { h.scegliSezione(3), h.gruppo()->apriNuovoProgetto(); },
         "nomeProgetto"},
        {"persona",
         [](Home& h, QQuickWindow*) {
             h.scegliSezione(3), h.gruppo()->modificaPersona(QStringLiteral("carlo@gruppo.it"));
         },
         "emailPersona"},
    };
}

// The dialog's own box in the overlay, from a control inside it.
QQuickItem* scatolaDi(QQuickItem* i) {
    while (i && i->parentItem() && !i->parentItem()->inherits("QQuickOverlay")) i = i->parentItem();
    return i;
}

// A home screen with something in every section, for the dialogs to act on.
void riempi(Scena& s) {
    s.finestra->radice().consegna(nullptr);
    s.b.richiesta("r1", "infra/db");
    s.b.richiesta("r2", "infra/@nomi", {"nomi"})->problema = "vault bloccato su questo dispositivo";
    s.b.proposta("p1", {Json{{"tipo", "ambito+"}, {"dati", {{"nome", "web"}}}}});
    s.b.abbinamento("a1", "host", "build-02", std::nullopt);
    s.b.stato.vault->voci = {banco::voceDiProgetto("v1", "infra/db", {"Progetto Infra"}, {"PGHOST"})};
    s.b.applica(s.b.registro.permesso("t1", s.b.registro.datiPermesso("p1", "infra/db", "h1", "token-sempre")));
    s.b.stato.notifica();
}

// Escape closes every dialog, and the dialog opens again afterwards.
TEST(Qml, EscChiudeOgniDialogo) {
    AvvisiQml avvisi;
    Scena s;
    riempi(s);
    s.mostra(960, 700);
    Home* home = s.finestra->radice().home();
    for (const Dialogo& d : dialoghi()) {
        SCOPED_TRACE(d.nome);
        for (int volta = 0; volta < 2; ++volta) {
            d.apri(*home, s.f);
            QQuickItem* dentro = appare(s.f, QString::fromLatin1(d.dentro));
            ASSERT_NE(dentro, nullptr) << "non si apre (volta " << volta << ")";
            assesta(s.f);
            QTest::keyClick(s.f, Qt::Key_Escape);
            EXPECT_TRUE(sparisce(s.f, QString::fromLatin1(d.dentro))) << "Esc non lo chiude";
            assesta(s.f);
        }
    }
    EXPECT_EQ(s.b.eseguite, 0);
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

// Every text on screen under `radice` that a person sees or hears: labels, fields, buttons.
QStringList testiVisibili(QQuickItem* radice) {
    std::vector<QQuickItem*> elementi;
    tuttiGliElementi(radice, elementi);
    QStringList out;
    for (QQuickItem* i : elementi) {
        if (!visibileDavvero(i)) continue;
        if (i->inherits("QQuickText") || i->inherits("QQuickTextEdit") || i->inherits("QQuickAbstractButton") ||
            i->inherits("QQuickTextInput"))
            out << i->property("text").toString() << i->property("placeholderText").toString();
    }
    out.removeAll(QString());
    return out;
}

// The fixed parts of an Italian text that its English twin does not share.
QStringList pezziItaliani(const char* it, const char* en) {
    QStringList out;
    for (const QString& p : QString::fromUtf8(it).split(QRegularExpression(QStringLiteral("%[0-9]")))) {
        const QString t = p.trimmed();
        if (t.size() >= 10 && !QString::fromUtf8(en).contains(t)) out << t;
    }
    return out;
}

// With English chosen, no screen, card or dialog shows a text of the Italian table, whole or as
// the fixed part around a value.
TEST(Qml, InIngleseOgniSchermataEDialogo) {
    AvvisiQml avvisi;
    Scena s(QStringLiteral("en_US"));
    riempi(s);
    s.mostra(960, 700);
    Home* home = s.finestra->radice().home();
    std::vector<std::pair<QString, QStringList>> viste;
    auto guarda = [&](const QString& dove, QQuickItem* radice) { viste.emplace_back(dove, testiVisibili(radice)); };
    for (int sezione = 0; sezione < 6; ++sezione) {
        home->scegliSezione(sezione);
        assesta(s.f);
        guarda(QStringLiteral("sezione %1").arg(sezione), s.f->contentItem());
    }
    home->scegliSezione(0);
    for (const char* id : {"r1", "r2"}) {
        s.finestra->apriRichiesta(QString::fromLatin1(id));
        assesta(s.f);
        guarda(QStringLiteral("scheda ") + QLatin1String(id), s.f->contentItem());
        clic(s.f, trova(s.f, QStringLiteral("indietro")));
    }
    s.finestra->apriProposta(QStringLiteral("p1"));
    assesta(s.f);
    guarda(QStringLiteral("proposta"), s.f->contentItem());
    clic(s.f, trova(s.f, QStringLiteral("indietro")));
    for (const Dialogo& d : dialoghi()) {
        d.apri(*home, s.f);
        QQuickItem* dentro = appare(s.f, QString::fromLatin1(d.dentro));
        ASSERT_NE(dentro, nullptr) << d.nome;
        guarda(QStringLiteral("dialogo ") + QLatin1String(d.nome), scatolaDi(dentro));
        QTest::keyClick(s.f, Qt::Key_Escape);
        EXPECT_TRUE(sparisce(s.f, QString::fromLatin1(d.dentro))) << d.nome;
    }
    int visti = 0;
    for (const auto& [dove, testi] : viste)
        for (const QString& t : testi) {
            ++visti;
            for (const CoppiaTesti& c : tuttiITesti()) {
                if (qstrcmp(c.it, c.en) == 0) continue;
                EXPECT_NE(t, QString::fromUtf8(c.it)) << dove.toStdString() << ": " << c.id;
                for (const QString& pezzo : pezziItaliani(c.it, c.en))
                    EXPECT_FALSE(t.contains(pezzo)) << dove.toStdString() << ": «" << pezzo.toStdString() << "» ("
                                                    << c.id << ") in " << t.toStdString();
            }
        }
    EXPECT_GT(visti, 150);
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

// Text and icons stay readable in both schemes, measured on the rendered screens.
TEST(Qml, ContrastiMisuratiInEntrambiISchemi) {
    Scena s;
    riempi(s);
    s.b.stato.errore = QStringLiteral("postino 500: guasto");
    s.b.stato.notifica();
    s.mostra(960, 700);
    Home* home = s.finestra->radice().home();
    QStringList guasti;
    for (bool scuro : {false, true}) {
        s.finestra->tema().fissa(scuro);
        (void)QTest::qWaitFor([&] { return s.finestra->radice().colori() == Radice::coloriA(scuro ? 1 : 0); }, 2000);
        const QString schema = scuro ? QStringLiteral("scuro") : QStringLiteral("chiaro");
        for (int sezione = 0; sezione < 6; ++sezione) {
            home->scegliSezione(sezione);
            assesta(s.f);
            guasti << misuraContrasti(s.f, s.f->contentItem(),
                                      schema + QStringLiteral(" sezione ") + QString::number(sezione));
        }
        home->scegliSezione(0);
        s.finestra->apriRichiesta(QStringLiteral("r1"));
        assesta(s.f);
        guasti << misuraContrasti(s.f, s.f->contentItem(), schema + QStringLiteral(" scheda"));
        clic(s.f, trova(s.f, QStringLiteral("indietro")));
        s.finestra->apriProposta(QStringLiteral("p1"));
        assesta(s.f);
        guasti << misuraContrasti(s.f, s.f->contentItem(), schema + QStringLiteral(" proposta"));
        clic(s.f, trova(s.f, QStringLiteral("indietro")));
        for (const Dialogo& d : dialoghi()) {
            d.apri(*home, s.f);
            QQuickItem* dentro = appare(s.f, QString::fromLatin1(d.dentro));
            ASSERT_NE(dentro, nullptr) << d.nome;
            // Measured once its opening transition is over.
            QQuickItem* scatola = scatolaDi(dentro);
            (void)QTest::qWaitFor([&] { return scatola->opacity() >= 0.99; }, kAttesa);
            assesta(s.f);
            guasti << misuraContrasti(s.f, scatola, schema + QStringLiteral(" dialogo ") + QLatin1String(d.nome));
            QTest::keyClick(s.f, Qt::Key_Escape);
            EXPECT_TRUE(sparisce(s.f, QString::fromLatin1(d.dentro))) << d.nome;
            assesta(s.f);
        }
    }
    EXPECT_TRUE(guasti.isEmpty()) << guasti.join(QLatin1Char('\n')).toStdString();
}

// Whether `i` lies inside an item of that name.
bool dentroA(QQuickItem* i, const QString& nome) {
    for (; i; i = i->parentItem())
        if (i->objectName() == nome || i->objectName().startsWith(nome)) return true;
    return false;
}

// The pairing codes in a text that a line may break inside, by the same line-breaking rules that
// lay the text out. Whether it breaks at the width of the moment depends on the letters of the
// code, which come from a random key: what must hold is that it never can.
QStringList codiciSpezzabili(const QString& testo) {
    static const QRegularExpression codice(QStringLiteral("[A-Z2-7]{4}\\W[A-Z2-7]{4}"));
    QStringList spezzabili;
    QTextBoundaryFinder righe(QTextBoundaryFinder::Line, testo);
    for (auto m = codice.globalMatch(testo); m.hasNext();) {
        const auto c = m.next();
        for (qsizetype p = c.capturedStart() + 1; p < c.capturedEnd(); ++p) {
            righe.setPosition(p);
            if (righe.isAtBoundary() && (righe.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity)) {
                spezzabili << c.captured();
                break;
            }
        }
    }
    return spezzabili;
}

// At the window's smallest size (360 x 480) every text, field and button of every section, card
// and dialog lies within the window's width, and what must be read whole is not cut short: the
// sections' labels, and a pairing's code, which the person compares with the one shown elsewhere,
// neither cut nor split across two lines.
TEST(Qml, AllaMisuraMinimaNienteEsceNeSiTaglia) {
    AvvisiQml avvisi;
    Scena s;
    riempi(s);
    s.b.abbinamento("a2", "dispositivo", "telefono di Dora", "dora@gruppo.it");
    // The cards name the computer with its code.
    s.b.motore->richieste.at("r1")->hostCodice = "MJ5J-BLJ3";
    s.b.motore->proposte.at("p1")->hostCodice = "MJ5J-BLJ3";
    s.b.stato.notifica();
    s.mostra(360, 480);
    Home* home = s.finestra->radice().home();
    QStringList guasti;
    auto guarda = [&](const QString& dove, QQuickItem* radice) {
        std::vector<QQuickItem*> elementi;
        tuttiGliElementi(radice, elementi);
        for (QQuickItem* i : elementi) {
            if (!visibileDavvero(i) || i->width() <= 0) continue;
            const bool testo = i->inherits("QQuickText") || i->inherits("QQuickTextEdit") ||
                               i->inherits("QQuickTextInput") || i->inherits("QQuickAbstractButton");
            if (!testo) continue;
            const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
            const QString chi = dove + QStringLiteral(": ") + QString::fromLatin1(i->metaObject()->className()) +
                                QStringLiteral(" «") + i->property("text").toString() + QStringLiteral("»");
            if (r.left() < -1 || r.right() > s.f->width() + 1)
                guasti << chi + QStringLiteral(" da x=%1 a x=%2").arg(r.left()).arg(r.right());
            if (i->inherits("QQuickText") && i->property("truncated").toBool() &&
                (dentroA(i, QStringLiteral("sezione_")) || dentroA(i, QStringLiteral("elemento_abbinamento"))))
                guasti << chi + QStringLiteral(" tagliato");
            if (i->inherits("QQuickText") && i->property("wrapMode").toInt() != QTextOption::NoWrap)
                for (const QString& c : codiciSpezzabili(i->property("text").toString()))
                    guasti << chi + QStringLiteral(" può andare a capo dentro ") + c;
        }
    };
    for (int sezione = 0; sezione < 6; ++sezione) {
        home->scegliSezione(sezione);
        assesta(s.f);
        guarda(QStringLiteral("sezione %1").arg(sezione), s.f->contentItem());
    }
    home->scegliSezione(0);
    assesta(s.f);
    int abbinamenti = 0;
    for (QQuickItem* i : [&] {
             std::vector<QQuickItem*> v;
             tuttiGliElementi(s.f->contentItem(), v);
             return v;
         }())
        if (i->objectName() == QLatin1String("elemento_abbinamento") && visibileDavvero(i)) ++abbinamenti;
    EXPECT_GE(abbinamenti, 1) << "no pairing on screen to look at";
    s.finestra->apriRichiesta(QStringLiteral("r1"));
    assesta(s.f);
    guarda(QStringLiteral("scheda"), s.f->contentItem());
    clic(s.f, trova(s.f, QStringLiteral("indietro")));
    s.finestra->apriProposta(QStringLiteral("p1"));
    assesta(s.f);
    guarda(QStringLiteral("proposta"), s.f->contentItem());
    clic(s.f, trova(s.f, QStringLiteral("indietro")));
    for (const Dialogo& d : dialoghi()) {
        d.apri(*home, s.f);
        QQuickItem* dentro = appare(s.f, QString::fromLatin1(d.dentro));
        ASSERT_NE(dentro, nullptr) << d.nome;
        QQuickItem* scatola = scatolaDi(dentro);
        (void)QTest::qWaitFor([&] { return scatola->opacity() >= 0.99; }, kAttesa);
        assesta(s.f);
        guarda(QStringLiteral("dialogo ") + QLatin1String(d.nome), scatola);
        QTest::keyClick(s.f, Qt::Key_Escape);
        EXPECT_TRUE(sparisce(s.f, QString::fromLatin1(d.dentro))) << d.nome;
        assesta(s.f);
    }
    EXPECT_TRUE(guasti.isEmpty()) << guasti.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(avvisi.elenco().isEmpty()) << avvisi.elenco().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace olmavanti

namespace olmavanti {
namespace {

TEST(Finestra, UnAvvioNascostoNonCaricaQml) {
    Banco b;
    b.stato.fase = Fase::avvio;
    auto finestra = preparaFinestra(b.stato, true);
    auto* qml = dynamic_cast<FinestraQml*>(finestra.get());
    ASSERT_NE(qml, nullptr);
    EXPECT_EQ(qml->motoreQml(), nullptr);
    EXPECT_EQ(qml->finestra(), nullptr);
    // A card asked for before the root is handed over only brings the window forward.
    b.gruppo();
    b.richiesta("r1", "infra/db");
    finestra->apriRichiesta(QStringLiteral("r1"));
    ASSERT_NE(qml->finestra(), nullptr);
    EXPECT_TRUE(qml->finestra()->isVisible());
    assesta(qml->finestra());
    EXPECT_NE(trova(qml->finestra(), QStringLiteral("paginaAvvio")), nullptr);
    EXPECT_EQ(trova(qml->finestra(), QStringLiteral("schedaRichiesta")), nullptr);
}

TEST(Finestra, UnAvvioVisibileMostraSubitoLAvvio) {
    Banco b;
    b.stato.fase = Fase::avvio;
    auto finestra = preparaFinestra(b.stato, false);
    auto* qml = dynamic_cast<FinestraQml*>(finestra.get());
    ASSERT_NE(qml->finestra(), nullptr);
    EXPECT_TRUE(qml->finestra()->isVisible());
    assesta(qml->finestra());
    EXPECT_NE(trova(qml->finestra(), QStringLiteral("paginaAvvio")), nullptr);
}

TEST(Finestra, IlTemaPassaAlloScuroIn200Ms) {
    Banco b;
    TemaSistema tema;
    tema.fissa(false);
    Radice r(b.stato, b.azioni(), tema, QStringLiteral("it_IT"));
    const QVariantMap chiaro = Radice::coloriA(0), scuro = Radice::coloriA(1);
    EXPECT_EQ(chiaro.value(QStringLiteral("primary")).value<QColor>(), QColor(0x20, 0x6a, 0x4d));
    EXPECT_EQ(scuro.value(QStringLiteral("surface")).value<QColor>().lightness() < 40, true);
    EXPECT_EQ(r.colori(), chiaro);
    QElapsedTimer t;
    t.start();
    tema.fissa(true);
    EXPECT_TRUE(r.scuro());
    EXPECT_NE(r.colori(), scuro);  // not at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.colori() == scuro; }, 2000));
    EXPECT_GE(t.elapsed(), 190);
}

}  // namespace
}  // namespace olmavanti
