// Notifications: what each one shows, how a response becomes a decision, and the freedesktop
// service against a fake notification server on a bus of the test's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <limits>

#include "aiuto/bus_privato.h"
#include "app/aiuti_app.h"
#include "app/notifiche.h"
#include "app/testi_app.h"
#include "app/vassoio.h"
#include "core/motore/evento.h"
#include "core/vault/vault.h"
#include "ui/azioni.h"
#include "ui/sezione_impostazioni.h"

namespace olmavanti {
namespace {

using prove::AppPronta;
using prove::BusPrivato;
using prove::NotificheFinte;

// Polls the condition while the Qt event loop runs for up to 20 ms a round, so queued D-Bus
// replies, signals and coroutine steps can progress between checks; it gives up and returns false
// once more than `ms` milliseconds (default 5000) have passed with the condition still false.
bool attendi(const std::function<bool()>& c, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!c()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Flattens each button into "action=label" so a whole button list, order included, can be compared
// with one vector literal: {"rifiuta|r1", "Rifiuta"} becomes "rifiuta|r1=Rifiuta".
std::vector<QString> azioni(const NotificaDesktop& n) {
    std::vector<QString> a;
    for (const auto& p : n.pulsanti) a.push_back(p.azione + QStringLiteral("=") + p.etichetta);
    return a;
}

// The baseline request r1 that most notification cases start from and then alter; it expires 300 s
// after `ora`, which is where the 300000 ms timeout expected below comes from.
RichiestaInArrivo richiesta(std::int64_t ora) {
    RichiestaInArrivo r;
    r.id = "r1";
    r.hostNome = "pc-agente";
    r.voce = "web/stripe";
    r.motivo = "deploy";
    r.etichetta = "sessione A";
    r.campi = {"password"};
    r.scade = ora + 300;
    return r;
}

TEST(Vassoio, Suggerimento) {
    // The waiting count shows only when it is nonzero: 0 gives the bare name, 3 appends "· 3 in
    // attesa".
    EXPECT_EQ(testoVassoio(0), QStringLiteral("Olmavanti"));
    EXPECT_EQ(testoVassoio(3), QStringLiteral("Olmavanti · 3 in attesa"));
}

// Where notifications have no buttons the tray's image shows that something waits.
TEST(Vassoio, ImmagineConQualcosaInAttesa) {
    // A single uniform colour, so any pixel that differs afterwards can only come from what is
    // drawn on top.
    QImage base(64, 64, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(0x1B, 0x7F, 0x5B));
    // With nothing waiting the image comes back equal to the input.
    EXPECT_EQ(immagineVassoio(base, 0), base);
    const QImage attesa = immagineVassoio(base, 2);
    ASSERT_EQ(attesa.size(), base.size());
    // Samples the point one fifth in from the top-right corner: at 64 px that is x = 64 − 12 = 52,
    // y = 12 (64 / 5 = 12 in integer division), where the waiting marker must be strongly red.
    const QColor punto = attesa.pixelColor(attesa.width() - attesa.width() / 5, attesa.width() / 5);
    EXPECT_GT(punto.red(), 180);
    EXPECT_LT(punto.green(), 90);
    // Converting back to the base format first, so a difference in pixel format alone cannot make
    // the images unequal.
    EXPECT_NE(attesa.convertToFormat(base.format()), base);
}

TEST(Notifiche, IdDeterministicoA31Bit) {
    // FNV-1a of "abc" is 0x1A47E90B (a published test value); the top bit is always cleared.
    EXPECT_EQ(idNotifica(QStringLiteral("abc")), 0x1A47E90Bu);
    // Request ids, "prop:" and "abb:" keys and non-ASCII UTF-8 text are all checked to stay within
    // 31 bits.
    for (const char* k : {"r1", "prop:x", "abb:AAAA", "una chiave più lunga con accenti èé"})
        EXPECT_EQ(idNotifica(QString::fromUtf8(k)) & 0x80000000u, 0u);
    // The "prop:" prefix keeps a proposal from getting the same id as a request with the same
    // name.
    EXPECT_NE(idNotifica(QStringLiteral("r1")), idNotifica(QStringLiteral("prop:r1")));
}

TEST(Notifiche, Richieste) {
    // A fixed "now" in seconds; every expiry below is set relative to it, so the timeouts are
    // exact.
    const std::int64_t ora = 1'800'000'000;
    {
        RichiestaInArrivo r = richiesta(ora);
        NotificaDesktop n = Notifiche::perRichiesta(r, ora);
        EXPECT_EQ(n.id, idNotifica(QStringLiteral("r1")));
        EXPECT_EQ(n.titolo, QStringLiteral("«web/stripe» per pc-agente"));
        EXPECT_EQ(n.corpo, QStringLiteral("deploy\nSessione: sessione A"));
        // Every action carries "|r1", so whichever button is pressed can be routed back to this
        // request; the session button is the 30-minute one.
        EXPECT_EQ(azioni(n), (std::vector<QString>{"una-volta|r1=Una volta", "sessione-30|r1=30 min",
                                                   "rifiuta|r1=Rifiuta", "apri|r1=Dettagli"}));
        // Clicking the body itself opens the details, like the last button.
        EXPECT_EQ(n.payload, QStringLiteral("apri|r1"));
        // Requests go out with urgency 2, the highest freedesktop level; proposals below use 1.
        EXPECT_EQ(n.urgenza, 2);
        // With a well-formed session key the body ends with its code, the one the agent printed.
        r.bustaPub = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        EXPECT_EQ(Notifiche::perRichiesta(r, ora).corpo,
                  QStringLiteral("deploy\nSessione: sessione A\nCodice di sessione: ") +
                      QString::fromStdString(codiceSessione(r.bustaPub)));
        // 300 s left until expiry gives 300000 ms.
        EXPECT_EQ(n.scadenzaMs, 300000);
    }
    {
        // Expiry clamped to 10..600 s.
        RichiestaInArrivo r = richiesta(ora);
        // 3 s left is raised to the 10 s floor; 5000 s left is cut to the 600 s ceiling.
        r.scade = ora + 3;
        EXPECT_EQ(Notifiche::perRichiesta(r, ora).scadenzaMs, 10000);
        r.scade = ora + 5000;
        EXPECT_EQ(Notifiche::perRichiesta(r, ora).scadenzaMs, 600000);
    }
    {
        // A problem: only refusal and details; the body ends with the warning line.
        RichiestaInArrivo r = richiesta(ora);
        // A problem drops both approving buttons and replaces the session line in the body with
        // the warning.
        r.problema = "voce non trovata nel vault";
        NotificaDesktop n = Notifiche::perRichiesta(r, ora);
        EXPECT_EQ(n.corpo, QStringLiteral("deploy\n\u26A0\uFE0F voce non trovata nel vault"));
        EXPECT_EQ(azioni(n), (std::vector<QString>{"rifiuta|r1=Rifiuta", "apri|r1=Dettagli"}));
    }
    {
        // A limit that admits only one use.
        RichiestaInArrivo r = richiesta(ora);
        // A single-use limit removes the session choice but keeps the single approval.
        r.limite = "una-volta";
        EXPECT_EQ(azioni(Notifiche::perRichiesta(r, ora)),
                  (std::vector<QString>{"una-volta|r1=Una volta", "rifiuta|r1=Rifiuta", "apri|r1=Dettagli"}));
    }
    {
        // The names list; the item's notes while it is still to be explained.
        RichiestaInArrivo r = richiesta(ora);
        // The names list gets a title of its own instead of a quoted item.
        r.voce = "@nomi";
        EXPECT_EQ(Notifiche::perRichiesta(r, ora).titolo, QStringLiteral("Elenco dei nomi delle voci per pc-agente"));
        RichiestaInArrivo s = richiesta(ora);
        // Once the vault item is found, its name replaces the requested one in the title; its
        // notes reach the body only while `daSpiegare` is set.
        s.voceTrovata = Voce{};
        s.voceTrovata->nome = "web/stripe-live";
        s.voceTrovata->imposta("notes", "pagamenti in produzione");
        EXPECT_EQ(Notifiche::perRichiesta(s, ora).titolo, QStringLiteral("«web/stripe-live» per pc-agente"));
        EXPECT_EQ(Notifiche::perRichiesta(s, ora).corpo, QStringLiteral("deploy\nSessione: sessione A"));
        s.daSpiegare = true;
        EXPECT_EQ(Notifiche::perRichiesta(s, ora).corpo,
                  QStringLiteral("deploy\nSessione: sessione A\nA cosa serve: pagamenti in produzione"));
    }
}

TEST(Notifiche, IlComputerDelRegistroEScadenzeEstreme) {
    const std::int64_t ora = 1'800'000'000;
    RichiestaInArrivo r = richiesta(ora);
    r.hostNome = "build-server";
    r.hostCodice = "ABCD-EFGH";
    r.hostNomePostino = "PC di Anna";
    // The body names the computer, its code and, separately, the name the relay gives it.
    NotificaDesktop n = Notifiche::perRichiesta(r, ora);
    EXPECT_EQ(n.titolo, QStringLiteral("«web/stripe» per build-server"));
    EXPECT_EQ(n.corpo, QStringLiteral("deploy\nComputer: build-server, codice ABCD-EFGH (il postino lo chiama «PC di "
                                      "Anna»)\nSessione: sessione A"));
    // The text used where a server offers no buttons is filled in for requests.
    EXPECT_FALSE(n.senzaPulsanti.isEmpty());
    // Whatever the relay wrote as expiry, the timeout stays within 10..600 s (no overflow).
    for (const std::int64_t scade :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, std::numeric_limits<std::int64_t>::max()}) {
        r.scade = scade;
        // Traced: scade = 0 lies before ora, so the 10 s floor; the int64 maximum lies after, so
        // the 600 s ceiling; the int64 minimum, the floor.
        const int atteso = scade > ora ? 600000 : 10000;
        EXPECT_EQ(Notifiche::perRichiesta(r, ora).scadenzaMs, atteso) << scade;
        // With "now" at the int64 minimum, the distance to the maximum would overflow a plain
        // subtraction; the expected 600000 shows no wrap-around, and only scade equal to "now"
        // falls to the floor.
        EXPECT_EQ(Notifiche::perRichiesta(r, std::numeric_limits<std::int64_t>::min()).scadenzaMs,
                  scade > std::numeric_limits<std::int64_t>::min() ? 600000 : 10000);
    }
}

TEST(Notifiche, ProposteEAbbinamenti) {
    Proposta p;
    p.id = "p9";
    p.motivo = "serve un progetto";
    p.azioni = {Json::object()};
    // One action gives the singular title; three below give the plural with the count.
    NotificaDesktop n = Notifiche::perProposta(p, nullptr);
    EXPECT_EQ(n.titolo, QStringLiteral("Claude propone una modifica al gruppo"));
    EXPECT_EQ(n.id, idNotifica(QStringLiteral("prop:p9")));
    EXPECT_EQ(n.payload, QStringLiteral("proposta|p9"));
    // The only button opens the proposal card, with the same action as a body click.
    EXPECT_EQ(azioni(n), std::vector<QString>{"proposta|p9=Apri"});
    EXPECT_EQ(n.urgenza, 1);
    p.azioni = {Json::object(), Json::object(), Json::object()};
    EXPECT_EQ(Notifiche::perProposta(p, nullptr).titolo, QStringLiteral("Claude propone 3 modifiche al gruppo"));

    Abbinamento a;
    a.id = "a1";
    a.tipoAbbinamento = "host";
    a.pub = "PUB";
    a.nome = "build-01";
    a.codice = "ABCD-EFGH";
    a.persona = "anna@gruppo.it";
    // For a computer the owner's e-mail is appended to the title; for a device without a person it
    // is not.
    n = Notifiche::perAbbinamento(a);
    EXPECT_EQ(n.titolo, QStringLiteral("Nuovo computer (agente): build-01 (di anna@gruppo.it)"));
    EXPECT_EQ(n.corpo, QStringLiteral("Codice ABCD-EFGH. Conferma solo se coincide con quello mostrato là."));
    // The confirm button carries the code, so it can be matched by eye with the one shown on the
    // other side; "app" opens the application itself.
    EXPECT_EQ(azioni(n), (std::vector<QString>{"abbina|a1=Conferma ABCD-EFGH", "app=Apri"}));
    EXPECT_EQ(n.payload, QStringLiteral("app"));
    // The id is keyed on the public key with an "abb:" prefix, not on the pairing id a1.
    EXPECT_EQ(n.id, idNotifica(QStringLiteral("abb:PUB")));
    a.tipoAbbinamento = "dispositivo";
    a.persona.reset();
    EXPECT_EQ(Notifiche::perAbbinamento(a).titolo, QStringLiteral("Nuovo dispositivo: build-01"));
    // A new device needs the group's code: the notification shows it (a computer's does not).
    EXPECT_EQ(Notifiche::perAbbinamento(a, std::string("WXYZ-2345")).corpo,
              QStringLiteral("Codice ABCD-EFGH. Conferma solo se coincide con quello mostrato là.\nLà va scritto il "
                             "codice del gruppo: WXYZ-2345"));
    // The same group code passed for a computer leaves the body without it.
    a.tipoAbbinamento = "host";
    EXPECT_EQ(Notifiche::perAbbinamento(a, std::string("WXYZ-2345")).corpo,
              QStringLiteral("Codice ABCD-EFGH. Conferma solo se coincide con quello mostrato là."));
}

// In English every text of every kind of notification and of the tray is English: none of the
// Italian entries of the table shows, whole or as the fixed part of a text with a value.
TEST(Notifiche, InIngleseNessunTestoItaliano) {
    // Restores Italian on scope exit, even if an assertion ends the test early, so the tests after
    // this one see Italian texts again.
    struct Ripristina {
        ~Ripristina() { impostaLinguaApp(QStringLiteral("it")); }
    } ripristina;
    impostaLinguaApp(QStringLiteral("en"));
    const std::int64_t ora = 1'800'000'000;
    std::vector<NotificaDesktop> tutte;
    RichiestaInArrivo r = richiesta(ora);
    r.bustaPub = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    r.hostCodice = "ABCD-EFGH";
    r.hostNomePostino = "pc";
    tutte.push_back(Notifiche::perRichiesta(r, ora));
    r.voceTrovata = Voce{};
    r.voceTrovata->nome = "web/stripe";
    r.voceTrovata->imposta("notes", "pagamenti");
    r.daSpiegare = true;
    tutte.push_back(Notifiche::perRichiesta(r, ora));
    r.voce = "@nomi";
    r.voceTrovata.reset();
    // The engine's reason why it can only be denied, in the same language as the rest.
    r.problema = "la voce «web/stripe» non ha: totp, campi personalizzati";
    tutte.push_back(Notifiche::perRichiesta(r, ora));
    EXPECT_TRUE(tutte.back().corpo.contains(QStringLiteral("the item «web/stripe» lacks: totp, custom fields")))
        << tutte.back().corpo.toStdString();
    Proposta p;
    p.id = "p1";
    p.azioni = {Json::object()};
    tutte.push_back(Notifiche::perProposta(p, nullptr));
    p.azioni = {Json::object(), Json::object()};
    tutte.push_back(Notifiche::perProposta(p, nullptr));
    Abbinamento a;
    a.id = "a1";
    a.tipoAbbinamento = "dispositivo";
    a.nome = "tel";
    a.codice = "WXYZ-2345";
    a.persona = "anna@gruppo.it";
    tutte.push_back(Notifiche::perAbbinamento(a, std::string("QQQQ-2222")));
    a.tipoAbbinamento = "host";
    tutte.push_back(Notifiche::perAbbinamento(a));
    // Gathers every visible string: both tooltips, titles, bodies, the no-button texts, button
    // labels and the labels of the choice table as translated by `ta`.
    QStringList testi{testoVassoio(0), testoVassoio(3)};
    for (const NotificaDesktop& n : tutte) {
        testi << n.titolo << n.corpo << n.senzaPulsanti;
        for (const auto& [chiave, etichetta] : n.pulsanti) testi << etichetta;
    }
    for (const VoceScelta& v : tabellaScelte()) testi << ta(v.etichetta.toLatin1().constData());
    EXPECT_EQ(tutte[0].titolo, QStringLiteral("«web/stripe» for pc-agente"));
    EXPECT_TRUE(tutte[0].corpo.endsWith(QStringLiteral("\nSession code: ") +
                                        QString::fromStdString(codiceSessione(r.bustaPub))));
    // Entries whose two languages are identical are skipped: their presence proves nothing.
    for (const CoppiaTestiApp& c : tuttiITestiApp()) {
        if (qstrcmp(c.it, c.en) == 0) continue;
        // The longest fixed part of the Italian text that English does not share: what would show
        // around the values.
        QString pezzo;
        // The Italian text is split on placeholders %0 to %9; e.g. "ab %1 cdef" gives "ab " and "
        // cdef", and "cdef" is kept as the longest trimmed piece the English text does not also
        // contain.
        for (const QString& p : QString::fromUtf8(c.it).split(QRegularExpression(QStringLiteral("%[0-9]"))))
            if (p.trimmed().size() > pezzo.size() && !QString::fromUtf8(c.en).contains(p.trimmed()))
                pezzo = p.trimmed();
        // Pieces under four characters are skipped, as they could match English text by chance.
        if (pezzo.size() < 4) continue;
        for (const QString& t : testi) EXPECT_FALSE(t.contains(pezzo)) << c.id << " in: " << t.toStdString();
    }
}

// The responses, with verification on and always refused, so that each approval shows which
// choice it carried and then opens the card.
TEST(Notifiche, Risposte) {
    // Each case feeds one (action, data, payload) triple to `_gestisci` and records the
    // verification prompts, the request or proposal card opened, how often the window was raised
    // and whether r1 left the engine.
    struct Caso {
        const char* nome;
        std::optional<QString> azione;
        QVariantMap dati;
        std::optional<QString> payload;
        std::vector<QString> motivi;  // verification prompts
        QString aperta;               // card opened ("" none)
        QString proposta;             // proposal card opened
        int finestra;                 // times the window was brought forward
        bool rifiutata;               // the refusal reached the engine
    };
    const QString p = QStringLiteral("apri|r1");
    // In short: a body click or an approval opens r1's card; a missing action, "app" or a bare
    // action whose payload has no id raises the window; unknown kinds, durations outside the
    // table, malformed actions and vanished pairings do nothing; only a refusal reaches the
    // engine.
    const std::vector<Caso> casi = {
        {"corpo", p, {}, p, {}, "r1", "", 0, false},
        {"assente", std::nullopt, {}, std::nullopt, {}, "", "", 1, false},
        {"app", QStringLiteral("app"), {}, QStringLiteral("app"), {}, "", "", 1, false},
        {"senza barra, payload senza barra",
         QStringLiteral("una-volta"),
         {},
         QStringLiteral("x"),
         {},
         "",
         "",
         1,
         false},
        {"nudo con id nel payload",
         QStringLiteral("sessione-30"),
         {},
         p,
         {"Approvi «web/stripe» (30 min a questa sessione)?"},
         "r1",
         "",
         0,
         false},
        {"approva senza durata",
         QStringLiteral("approva|r1"),
         {},
         p,
         {"Approvi «web/stripe» (una volta)?"},
         "r1",
         "",
         0,
         false},
        {"approva con durata",
         QStringLiteral("approva|r1"),
         {{"durata", "token-60"}},
         p,
         {"Approvi «web/stripe» (1 ora con token)?"},
         "r1",
         "",
         0,
         false},
        {"proposta", QStringLiteral("proposta|p1"), {}, QStringLiteral("proposta|p1"), {}, "", "p1", 0, false},
        {"tipo sconosciuto", QStringLiteral("boh|r1"), {}, p, {}, "", "", 0, false},
        {"chiave fuori tabella", QStringLiteral("approva|r1"), {{"durata", "sessione-7"}}, p, {}, "", "", 0, false},
        {"malformata", QStringLiteral("|"), {}, p, {}, "", "", 0, false},
        {"abbinamento sparito", QStringLiteral("abbina|a1"), {}, QStringLiteral("app"), {}, "", "", 0, false},
        {"rifiuta: mai verifica", QStringLiteral("rifiuta|r1"), {}, p, {}, "", "", 0, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // A fresh application per case, so a refusal in one case cannot remove r1 before the next.
        AppPronta app(Json{{"impronta_approvazioni", true}});
        // Start-up follows the machine's locale; the prompts above are the Italian ones.
        impostaLinguaApp(QStringLiteral("it"));
        // Verification is always denied, so each approval stops after its prompt, which shows the
        // duration it carried, sets the error checked at the end and then opens the card.
        app.verifica->esito = EsitoVerifica::negato;
        app.richiesta("r1");
        QString aperta, proposta;
        int finestra = 0;
        Notifiche n(
            app.stato, [&](const QString& id) { aperta = id; }, [&](const QString& id) { proposta = id; },
            [&] { ++finestra; });
        n._gestisci(c.azione, c.dati, c.payload);
        // Let the decision run to its end (verification, then the card or the engine).
        attendi([&] { return !c.motivi.empty() ? !aperta.isEmpty() : true; });
        if (c.rifiutata) attendi([&] { return app.stato.errore.has_value(); });
        // One more round of events, so a late effect of the other cases would still show up in the
        // checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(app.verifica->motivi, c.motivi);
        EXPECT_EQ(aperta, c.aperta);
        EXPECT_EQ(proposta, c.proposta);
        EXPECT_EQ(finestra, c.finestra);
        // r1 leaves the engine's requests only when the refusal was carried out.
        EXPECT_EQ(app.stato.motore->richieste.count("r1") == 0, c.rifiutata);
        if (!c.motivi.empty()) {
            EXPECT_EQ(app.stato.errore, QStringLiteral("approvazione non fatta: serve l'impronta"));
        }
    }
}

// A response that arrives outside the main thread reaches `_gestisci` through the endpoint.
TEST(Notifiche, RispostaInBackground) {
    AppPronta app;
    QString aperta;
    // An empty service pointer: only the endpoint path is exercised, no notification server.
    auto n = std::make_unique<Notifiche>(
        app.stato, [&](const QString& id) { aperta = id; }, [](const QString&) {}, [] {},
        std::shared_ptr<ServizioNotifiche>());
    // No endpoint yet: dropped.
    EXPECT_FALSE(punti::invia(QString::fromLatin1(Notifiche::kEndpoint), {}));
    prove::attendi(n->avvia());
    // Sent from a plain thread; the card opens once the main event loop runs, which `attendi`
    // drives.
    std::thread altro([] { rispostaInBackground(std::nullopt, {}, QStringLiteral("apri|r7")); });
    altro.join();
    EXPECT_TRUE(attendi([&] { return aperta == QStringLiteral("r7"); }));
    // After destruction the endpoint is gone, so a later send is refused again.
    n.reset();  // withdraws the registration
    EXPECT_FALSE(punti::invia(QString::fromLatin1(Notifiche::kEndpoint), {}));
}

// A sample notification with two buttons, a body-click payload, urgency 2 and a 120 s timeout;
// only the id and body vary between uses.
NotificaDesktop esempio(quint32 id, const QString& corpo = QStringLiteral("deploy")) {
    NotificaDesktop n;
    n.id = id;
    n.titolo = QStringLiteral("«web/stripe» per pc");
    n.corpo = corpo;
    n.payload = QStringLiteral("apri|r1");
    n.pulsanti = {{QStringLiteral("una-volta|r1"), QStringLiteral("Una volta")},
                  {QStringLiteral("rifiuta|r1"), QStringLiteral("Rifiuta")}};
    n.urgenza = 2;
    n.scadenzaMs = 120000;
    return n;
}

TEST(ServizioDbus, MostraSostituisceRitiraERisponde) {
    // A bus of the test's own with a fake server on it, so the desktop's real notification server
    // is never reached.
    BusPrivato bus;
    NotificheFinte server(bus.indirizzo());
    auto s = servizioNotificheSuBus(bus.connessione());
    s->avvia();
    std::vector<std::tuple<std::optional<QString>, std::optional<QString>>> risposte;
    QObject::connect(
        s.get(), &ServizioNotifiche::risposta,
        [&](std::optional<QString> a, QVariantMap, std::optional<QString> p) { risposte.emplace_back(a, p); });

    // The body carries markup to check that it is escaped before sending.
    s->mostra(esempio(77, QStringLiteral("<b>grassetto</b> & <a href='x'>link</a>")));
    ASSERT_TRUE(attendi([&] { return server.notifiche().size() == 1; }));
    Json n = server.notifiche()[0];
    EXPECT_EQ(n["app"], "Olmavanti");
    // 0 as the replaced id asks the server for a new notification.
    EXPECT_EQ(n["sostituisce"], 0);
    EXPECT_EQ(n["titolo"], "«web/stripe» per pc");
    // The server reads markup: nothing an agent writes may style or hide text.
    EXPECT_EQ(n["corpo"], "&lt;b&gt;grassetto&lt;/b&gt; &amp; &lt;a href='x'&gt;link&lt;/a&gt;");
    // The freedesktop layout: the "default" key with an empty label first, then alternating key
    // and label for each button.
    EXPECT_EQ(n["azioni"], Json({"default", "", "una-volta|r1", "Una volta", "rifiuta|r1", "Rifiuta"}));
    EXPECT_EQ(n["suggerimenti"]["urgency"], 2);
    // The urgency hint is sent as a byte, the type the freedesktop hint uses.
    EXPECT_EQ(n["tipi"]["urgency"], "Byte");
    EXPECT_EQ(n["suggerimenti"]["desktop-entry"], "olmavanti");
    EXPECT_EQ(n["scadenza"], 120000);
    // The server assigns its own id, unrelated to our 77; the service keeps the mapping between
    // the two.
    const uint delServer = n["id"];

    // The same id again replaces the server's notification.
    s->mostra(esempio(77));
    ASSERT_TRUE(attendi([&] { return server.notifiche().size() == 2; }));
    // Showing our 77 again passes the server's id as the one to replace.
    EXPECT_EQ(server.notifiche()[1]["sostituisce"], delServer);

    // Responses: only for our ids.
    server.invoca(delServer, QStringLiteral("una-volta|r1"));
    server.invoca(delServer, QStringLiteral("default"));
    server.invoca(4242, QStringLiteral("rifiuta|r1"));
    ASSERT_TRUE(attendi([&] { return risposte.size() >= 2; }));
    // Extra event processing, so a late third response would still be counted.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(std::get<0>(risposte[0]), QStringLiteral("una-volta|r1"));
    EXPECT_EQ(std::get<1>(risposte[0]), QStringLiteral("apri|r1"));
    // A body click arrives as no action at all, with the notification's payload.
    EXPECT_FALSE(std::get<0>(risposte[1]));
    EXPECT_EQ(std::get<1>(risposte[1]), QStringLiteral("apri|r1"));

    // Withdrawing closes the server's notification; a second withdrawal does nothing.
    s->ritira(77);
    // The repeated and the never-shown withdrawals must not produce a second CloseNotification.
    s->ritira(77);
    s->ritira(12345);  // never shown
    ASSERT_TRUE(attendi([&] {
        for (auto& c : server.chiamate())
            if (c["metodo"] == "CloseNotification") return true;
        return false;
    }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    int chiuse = 0;
    for (auto& c : server.chiamate())
        if (c["metodo"] == "CloseNotification") {
            ++chiuse;
            EXPECT_EQ(c["id"], delServer);
        }
    EXPECT_EQ(chiuse, 1);
    // After it is closed, its buttons are no longer ours.
    server.invoca(delServer, QStringLiteral("una-volta|r1"));
    // The closed notification's id is forgotten, so this invocation produces no response.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(risposte.size(), 2u);
}

// The server reports a button: only one that this very notification offered, while it is open,
// shown by the server that owns the name now.
TEST(ServizioDbus, SoloIPulsantiOffertiDaQuellaNotifica) {
    BusPrivato bus;
    auto server = std::make_unique<NotificheFinte>(bus.indirizzo());
    auto s = servizioNotificheSuBus(bus.connessione());
    s->avvia();
    std::vector<std::optional<QString>> risposte;
    QObject::connect(s.get(), &ServizioNotifiche::risposta,
                     [&](std::optional<QString> a, QVariantMap, std::optional<QString>) { risposte.push_back(a); });
    NotificaDesktop a = esempio(77);
    NotificaDesktop b = esempio(78);
    b.payload = QStringLiteral("apri|r2");
    b.pulsanti = {{QStringLiteral("rifiuta|r2"), QStringLiteral("Rifiuta")}};
    s->mostra(a);
    s->mostra(b);
    ASSERT_TRUE(attendi([&] { return server->notifiche().size() == 2; }));
    const uint idA = server->notifiche()[0]["id"];
    const uint idB = server->notifiche()[1]["id"];

    // Actions for other durations, for r2, for a pairing, for another request, bare or empty: none
    // was offered by A, so all are dropped.
    for (const char* falsa : {"token-sempre|r1", "sessione-sempre|r1", "una-volta|r2", "rifiuta|r2", "abbina|a1",
                              "apri|r9", "una-volta", ""})
        server->invoca(idA, QString::fromLatin1(falsa));
    // A real action, but not one that B offered.
    server->invoca(idB, QStringLiteral("una-volta|r2"));  // never a button of B
    server->invoca(idA, QStringLiteral("una-volta|r1"));
    ASSERT_TRUE(attendi([&] { return !risposte.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0], QStringLiteral("una-volta|r1"));

    // Closed by the server: its buttons are forgotten.
    server->chiudi(idB, 2);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    server->invoca(idB, QStringLiteral("rifiuta|r2"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(risposte.size(), 1u);

    // Another server takes the name: old ids mean nothing, and its abilities are read again (this
    // one has no buttons: the body says how to decide).
    server.reset();
    server = std::make_unique<NotificheFinte>(bus.indirizzo(),
                                              QStringList{QStringLiteral("--capacita"), QStringLiteral("body")});
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    // idA belonged to the old server, so this press is ignored.
    server->invoca(idA, QStringLiteral("una-volta|r1"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(risposte.size(), 1u);
    a.senzaPulsanti = QStringLiteral("Apri Olmavanti per decidere.");
    s->mostra(a);
    ASSERT_TRUE(attendi([&] { return server->notifiche().size() == 1; }));
    // Nothing to replace: the old server's id is not carried over to the new one.
    EXPECT_EQ(server->notifiche()[0]["sostituisce"], 0);
    EXPECT_EQ(server->notifiche()[0]["azioni"], Json::array());
    // No buttons and no markup: the no-button text is appended to the body after a newline.
    EXPECT_EQ(server->notifiche()[0]["corpo"], "deploy\nApri Olmavanti per decidere.");
    EXPECT_TRUE(s->senzaAzioni());
}

TEST(ServizioDbus, ServerSenzaAzioniNeMarkup) {
    BusPrivato bus;
    NotificheFinte server(bus.indirizzo(), {QStringLiteral("--capacita"), QStringLiteral("body")});
    auto s = servizioNotificheSuBus(bus.connessione());
    s->avvia();
    // Without the markup capability the body goes out unescaped, as written.
    s->mostra(esempio(5, QStringLiteral("a < b & c")));
    ASSERT_TRUE(attendi([&] { return server.notifiche().size() == 1; }));
    EXPECT_EQ(server.notifiche()[0]["azioni"], Json::array());
    EXPECT_EQ(server.notifiche()[0]["corpo"], "a < b & c");
}

TEST(ServizioDbus, ServerLentoRottoOAssenteNonBlocca) {
    BusPrivato bus;
    {
        // The server answers each call only after 1500 ms.
        NotificheFinte lento(bus.indirizzo(), {QStringLiteral("--ritardo-ms"), QStringLiteral("1500")});
        auto s = servizioNotificheSuBus(bus.connessione());
        s->avvia();
        QElapsedTimer t;
        t.start();
        s->mostra(esempio(9));
        s->ritira(9);  // while the call is in flight: closed as soon as the server answers
        // Neither call waits for the server's reply.
        EXPECT_LT(t.elapsed(), 100);
        ASSERT_TRUE(attendi(
            [&] {
                for (auto& c : lento.chiamate())
                    if (c["metodo"] == "CloseNotification") return true;
                return false;
            },
            10000));
    }
    {
        // A server that answers Notify with an error: the service never learns an id, so it never
        // sends a close.
        NotificheFinte rotto(bus.indirizzo(), {QStringLiteral("--errore")});
        auto s = servizioNotificheSuBus(bus.connessione());
        s->avvia();
        s->mostra(esempio(10));
        ASSERT_TRUE(attendi([&] {
            for (auto& c : rotto.chiamate())
                if (c["metodo"] == "Notify") return true;
            return false;
        }));
        s->ritira(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        for (auto& c : rotto.chiamate()) EXPECT_NE(c["metodo"], "CloseNotification");
    }
    // Nobody owns the name: nothing happens, nothing blocks.
    auto s = servizioNotificheSuBus(bus.connessione());
    s->avvia();
    QElapsedTimer t;
    t.start();
    s->mostra(esempio(11));
    s->ritira(11);
    // Both calls return within 100 ms even with nobody to answer.
    EXPECT_LT(t.elapsed(), 100);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
}

// The settings' "Notifica di prova" reaches the desktop's notification server.
TEST(ServizioDbus, NotificaDiProvaDalleImpostazioni) {
    BusPrivato bus;
    NotificheFinte server(bus.indirizzo());
    AppPronta app;
    // Italian chosen: with the system's language the texts would follow the machine's locale.
    prove::attendi(app.stato.impostaLingua(QStringLiteral("it")));
    // Empty callbacks: this test only needs the service side.
    Notifiche n(app.stato, {}, {}, {}, servizioNotificheSuBus(bus.connessione()));
    prove::attendi(n.avvia());
    SezioneImpostazioni impostazioni(app.stato, azioniDi(app.stato));
    impostazioni.notifiche = &n;
    // The settings section sends its test notification through the Notifiche given to it.
    impostazioni.notificaProva();
    ASSERT_TRUE(attendi([&] { return server.notifiche().size() == 1; }));
    EXPECT_EQ(server.notifiche()[0]["titolo"], "Olmavanti");
    EXPECT_EQ(server.notifiche()[0]["corpo"], "Le notifiche funzionano.");
}

// A request that expires loses its notification, whatever the server does with its timeout.
TEST(ServizioDbus, UnaRichiestaScadutaSiRitira) {
    BusPrivato bus;
    NotificheFinte server(bus.indirizzo());
    AppPronta app;
    Notifiche n(app.stato, {}, {}, {}, servizioNotificheSuBus(bus.connessione()));
    prove::attendi(n.avvia());
    auto r = app.richiesta("r1");
    // Expires one second from now; since the notification's timeout is at least 10 s, a close
    // within the 4 s waited for below can only come from the application's own withdrawal.
    r->scade = adesso() + 1;
    Q_EMIT app.stato.evento(std::make_shared<EvRichiesta>(r));
    ASSERT_TRUE(attendi([&] { return server.notifiche().size() == 1; }));
    const uint delServer = server.notifiche()[0]["id"];
    auto chiusa = [&] {
        for (auto& c : server.chiamate())
            if (c["metodo"] == "CloseNotification" && c["id"] == delServer) return true;
        return false;
    };
    // Not closed the moment it is shown.
    EXPECT_FALSE(chiusa());
    EXPECT_TRUE(attendi(chiusa, 4000));
}

}  // namespace
}  // namespace olmavanti
