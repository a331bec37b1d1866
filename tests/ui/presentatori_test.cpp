// The presenters of the root, the home screen and the cards, without QML.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "aiuto/orologio.h"
#include "banco.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/scheda_proposta.h"
#include "ui/scheda_richiesta.h"
#include "ui/tema_sistema.h"
#include "ui/testi.h"

namespace olmavanti {
namespace {

using banco::Banco;

// Turns a UTF-8 C string into a QString. Most expected texts here hold characters outside ASCII
// («», ·, è, the non-breaking hyphen U+2011), so they must be read as UTF-8. The ASCII-only codes
// elsewhere use fromLatin1.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// --- language and root ---

TEST(Radice, LinguaETitolo) {
    // One case: the language stored in the configuration (nullopt when none is set), the system
    // locale handed to the root, and the language and window title the root must settle on.
    struct Caso {
        std::optional<const char*> configurata;
        const char* sistema;
        const char* lingua;
        const char* titolo;
    };
    // The configured language wins over the system one: "it" on an English system gives Italian.
    // An unsupported "fr" gives English even on an Italian system, rather than falling back to the
    // system. With nothing configured, any "it_*" locale gives Italian. The hyphenated "it-IT"
    // also counts as Italian. "C" gives English. The title always follows the chosen language.
    const Caso casi[] = {
        {std::nullopt, "de_DE", "en", "Brightwade"}, {"it", "en_US", "it", "Olmavanti"},
        {std::nullopt, "it_IT", "it", "Olmavanti"},  {std::nullopt, "it_CH", "it", "Olmavanti"},
        {"fr", "it_IT", "en", "Brightwade"},         {"en", "it_IT", "en", "Brightwade"},
        {"it-IT", "de", "it", "Olmavanti"},          {std::nullopt, "C", "en", "Brightwade"},
    };
    for (const auto& c : casi) {
        // A fresh bench for each case, so a language written into one case's configuration cannot
        // reach the next.
        Banco b;
        if (c.configurata) b.stato.config()["lingua"] = *c.configurata;
        TemaSistema tema;
        // The system locale is passed in rather than read from the machine, so the outcome does
        // not depend on where the test runs.
        Radice r(b.stato, b.azioni(), tema, QString::fromLatin1(c.sistema));
        EXPECT_EQ(r.lingua(), QString::fromLatin1(c.lingua)) << c.sistema;
        EXPECT_EQ(r.titolo(), QString::fromLatin1(c.titolo)) << c.sistema;
    }
}

TEST(Radice, SchermataPerFaseESoloDopoLaConsegna) {
    Banco b;
    TemaSistema tema;
    b.stato.fase = Fase::avvio;
    Radice r(b.stato, b.azioni(), tema, QStringLiteral("it_IT"));
    // In the start-up phase with no error, the start-up page has no text to show.
    EXPECT_EQ(r.schermata(), "avvio");
    EXPECT_EQ(r.testoAvvio(), "");
    b.stato.errore = QStringLiteral("avvio: la configurazione non è un oggetto JSON");
    // State is changed first and notifica() is called afterwards. Every test here follows this
    // order before reading a presenter again.
    b.stato.notifica();
    EXPECT_EQ(r.testoAvvio(), *b.stato.errore);

    // Until the start-up hands the root over, a shown window keeps the start-up page.
    b.stato.errore.reset();
    b.stato.fase = Fase::pronto;
    b.stato.notifica();
    // Reaching Fase::pronto alone is not enough: until consegna the root stays on the start-up
    // page and has no home presenter.
    EXPECT_EQ(r.schermata(), "avvio");
    EXPECT_EQ(r.home(), nullptr);
    // consegna accepts a null argument here, and only after it does the home screen exist.
    r.consegna(nullptr);
    EXPECT_EQ(r.schermata(), "home");
    ASSERT_NE(r.home(), nullptr);

    // Both the configuration phase and the login phase are shown on the same "configurazione"
    // screen.
    for (Fase f : {Fase::configurazione, Fase::ingresso}) {
        b.stato.fase = f;
        b.stato.notifica();
        EXPECT_EQ(r.schermata(), "configurazione");
    }
}

TEST(Radice, LaSezioneSceltaNonSopravviveAUnCambioDiFase) {
    Banco b;
    TemaSistema tema;
    Radice r(b.stato, b.azioni(), tema, QStringLiteral("it_IT"));
    r.consegna(nullptr);
    // Section 2 survives a plain notification. Leaving the ready phase and coming back resets it
    // to 0, the first section.
    r.home()->scegliSezione(2);
    b.stato.notifica();
    EXPECT_EQ(r.home()->sezione(), 2);  // survives a redraw
    b.stato.fase = Fase::configurazione;
    b.stato.notifica();
    b.stato.fase = Fase::pronto;
    b.stato.notifica();
    EXPECT_EQ(r.home()->sezione(), 0);
}

TEST(Radice, LeSchedeSiAprononSoloPerCioCheAttende) {
    Banco b;
    // One group, one pending request r1 and one pending proposal p1. Only these two may open
    // cards; the unknown ids r2 and p2 must not.
    b.gruppo();
    b.richiesta("r1", "infra/db");
    b.proposta("p1", {Json{{"tipo", "limite"}, {"dati", {{"voce", "infra/db"}, {"massimo", "una-volta"}}}}});
    TemaSistema tema;
    Radice r(b.stato, b.azioni(), tema, QStringLiteral("en_GB"));
    QSignalSpy spia(&r, &Radice::apriScheda);
    // Before the home screen exists, opening fails and emits nothing; the spy's final count of 2
    // confirms this.
    EXPECT_FALSE(r.apriRichiesta(QStringLiteral("r1")));  // no screen yet
    r.consegna(nullptr);
    EXPECT_TRUE(r.apriRichiesta(QStringLiteral("r1")));
    EXPECT_FALSE(r.apriRichiesta(QStringLiteral("r2")));
    // The second argument to apriProposta travels as the third argument of apriScheda, checked
    // below as spia[1][2].
    EXPECT_TRUE(r.apriProposta(QStringLiteral("p1"), true));
    EXPECT_FALSE(r.apriProposta(QStringLiteral("p2")));
    // Each emission carries the card's QML file, the card object and the flag: only the two
    // successful opens emitted.
    ASSERT_EQ(spia.size(), 2);
    EXPECT_EQ(spia[0][0].toString(), "SchedaRichiesta.qml");
    auto* scheda = qobject_cast<SchedaRichiesta*>(spia[0][1].value<QObject*>());
    ASSERT_NE(scheda, nullptr);
    // The root was built with en_GB, so a card it opens is made in English.
    EXPECT_EQ(scheda->lingua(), "en");  // the card follows the language in force
    EXPECT_EQ(spia[1][0].toString(), "SchedaProposta.qml");
    EXPECT_TRUE(spia[1][2].toBool());
}

// --- texts of the request card ---

TEST(Testi, Durate) {
    struct Caso {
        std::optional<int> minuti;
        const char* it;
        const char* en;
    };
    // Whole hours read as hours and multiples of 1440 as days: 240 gives 4 hours, and 21600 = 15 ×
    // 1440 gives 15 days. 90 is not a whole hour and stays as 90 min. No duration at all means
    // always.
    const Caso casi[] = {{15, "15 min", "15 min"},        {30, "30 min", "30 min"},
                         {60, "1 ora", "1 hour"},         {240, "4 ore", "4 hours"},
                         {1440, "1 giorno", "1 day"},     {2880, "2 giorni", "2 days"},
                         {21600, "15 giorni", "15 days"}, {43200, "30 giorni", "30 days"},
                         {90, "90 min", "90 min"},        {std::nullopt, "sempre", "always"}};
    for (const auto& c : casi) {
        // Each duration is checked against both text sets, TIt and TEn, so the same arithmetic
        // must hold in both languages.
        EXPECT_EQ(durata(TIt(), c.minuti), u(c.it));
        EXPECT_EQ(durata(TEn(), c.minuti), u(c.en));
    }
}

TEST(Testi, CampiRichiesti) {
    Banco b;
    // "*" stands for every custom field of the item found. With porta and host set,
    // {"password","*"} reads "all custom fields (2): porta, host; and password", the named fields
    // after "; and".
    auto r = b.richiesta("r1", "infra/db", {"password", "*"});
    r->voceTrovata->impostaCampo("porta", "5432");
    r->voceTrovata->impostaCampo("host", "db.interno");
    EXPECT_EQ(campiRichiesti(TIt(), *r), u("tutti i campi personalizzati (2): porta, host; e password"));
    EXPECT_EQ(campiRichiesti(TEn(), *r), u("all custom fields (2): porta, host; and password"));

    r->campi = {"*"};
    // With "*" alone, the tail after the semicolon disappears.
    EXPECT_EQ(campiRichiesti(TIt(), *r), u("tutti i campi personalizzati (2): porta, host"));
    r->voceTrovata.reset();
    r->campi = {"*", "totp"};
    // With no item found, the count is 0 and no names are listed, but other named fields still
    // follow.
    EXPECT_EQ(campiRichiesti(TIt(), *r), u("tutti i campi personalizzati (0); e totp"));
    r->campi = {"username", "password", "totp"};
    // Without "*", the fields are a plain comma list in the order asked.
    EXPECT_EQ(campiRichiesti(TEn(), *r), u("username, password, totp"));
}

TEST(Testi, ScadeFra) {
    struct Caso {
        std::int64_t secondi;
        const char* it;
        const char* en;
    };
    // Seconds split into whole minutes and the remainder: 61 gives 1 min 1 s. Zero still reads as
    // a time; only a negative value reads as expired.
    const Caso casi[] = {{61, "1 min 1 s", "1 min 1 s"},
                         {59, "0 min 59 s", "0 min 59 s"},
                         {0, "0 min 0 s", "0 min 0 s"},
                         {300, "5 min 0 s", "5 min 0 s"},
                         {-1, "scaduta", "expired"}};
    for (const auto& c : casi) {
        EXPECT_EQ(scadeFra(TIt(), c.secondi), u(c.it));
        EXPECT_EQ(scadeFra(TEn(), c.secondi), u(c.en));
    }
}

// --- request card ---

QString valoreRiga(const SchedaRichiesta& s, const QString& etichetta) {
    for (const QVariant& v : s.righe()) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("etichetta")).toString() == etichetta)
            return m.value(QStringLiteral("valore")).toString();
    }
    return QStringLiteral("<assente>");
}

TEST(SchedaRichiesta, CodiceDiSessioneENomiVicini) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    // The card shows the same code that codiceSessione derives from the request's bustaPub: two
    // groups of three characters from A–Z and 2–7, split by a space.
    EXPECT_EQ(s.codiceSessione(), QString::fromStdString(codiceSessione(r->bustaPub)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z2-7]{3} [A-Z2-7]{3}$")).match(s.codiceSessione()).hasMatch());
    EXPECT_EQ(s.idRichiesta(), u("r1"));
    EXPECT_TRUE(s.vicini().isEmpty()) << "an item that was found needs no suggestion";

    // Case-insensitive near matches. "web/strpe" finds web/stripe and web/strip. "infra/strip"
    // finds only infra/stripe, not web/strip. A name far from all, "posta/imap", finds none. The
    // third argument caps the list, so 1 keeps only the first.
    const std::vector<std::string> nomi = {"web/stripe", "web/db", "infra/stripe", "web/stripe-test", "web/strip"};
    struct Caso {
        const char* chiesto;
        QStringList attesi;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"web/strpe", {"web/stripe", "web/strip"}},
             {"WEB/DB", {"web/db"}},
             {"infra/strip", {"infra/stripe"}},
             {"posta/imap", {}},
         })
        EXPECT_EQ(nomiVicini(c.chiesto, nomi), c.attesi) << c.chiesto;
    EXPECT_EQ(nomiVicini("web/strpe", nomi, 1), QStringList({"web/stripe"}));
}

TEST(SchedaRichiesta, AppenaApertaApprova30MinutiAQuestaSessione) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    // Before any choice, the card approves 30 minutes for this session even though no duration
    // chip is selected. Approving sends mode "sessione-minuti" with minuti 30.
    EXPECT_EQ(s.testoApprova(), u("Approva: 30 min · Questa sessione"));
    for (const QVariant& d : s.durate()) EXPECT_FALSE(d.toMap().value(QStringLiteral("selezionata")).toBool());
    EXPECT_TRUE(s.approvaAbilitata());
    s.approva();
    ASSERT_EQ(b.decisioni.size(), 1u);
    EXPECT_EQ(b.decisioni[0].first, "r1");
    EXPECT_EQ(b.decisioni[0].second.modo, "sessione-minuti");
    EXPECT_EQ(b.decisioni[0].second.minuti, 30);
}

TEST(SchedaRichiesta, ConTokenELUltimaDurataApprovaTokenSempre) {
    Banco b;
    b.gruppo();
    SchedaRichiesta s(b.stato, b.richiesta("r1", "infra/db"), QStringLiteral("it"), b.azioni());
    s.scegliTipo(QStringLiteral("token"));
    // The last offered duration is "always". With the token type it is sent as "token-sempre",
    // with no minutes to check.
    s.scegliDurata(static_cast<int>(durateOfferte().size()) - 1);
    EXPECT_EQ(s.testoApprova(), u("Approva: sempre · Con token"));
    EXPECT_TRUE(s.durate().last().toMap().value(QStringLiteral("selezionata")).toBool());
    EXPECT_EQ(s.spiegazioneTipo(), TIt().spiegaToken());
    s.approva();
    ASSERT_EQ(b.decisioni.size(), 1u);
    EXPECT_EQ(b.decisioni[0].second.modo, "token-sempre");

    SchedaRichiesta en(b.stato, b.richiesta("r2", "infra/db"), QStringLiteral("en"), b.azioni());
    en.scegliTipo(QStringLiteral("token"));
    // Index 2 of the offered durations is 4 hours, so the English card sends "token-minuti" with
    // 240 minutes.
    en.scegliDurata(2);
    EXPECT_EQ(en.testoApprova(), u("Approve: 4 hours · With a token"));
    en.approva();
    EXPECT_EQ(b.decisioni.back().second.modo, "token-minuti");
    EXPECT_EQ(b.decisioni.back().second.minuti, 240);
}

// While the card decides, a lasting approval that the system cannot verify is confirmed on the
// card itself, and only the person's "yes" lets it through.
TEST(SchedaRichiesta, ConfermaInFinestraQuandoIlSistemaNonVerifica) {
    // Runs once for a yes and once for a no. The replacement decision asks through
    // stato.confermaFinestra, which the card provides only while it decides; without it the
    // decision returns false. The coroutine stays suspended until rispondiConferma answers.
    for (const bool si : {true, false}) {
        Banco b;
        b.gruppo();
        AzioniApp azioni = b.azioni();
        std::optional<bool> esito;
        azioni.decidi = [&](QString, Scelta) -> QCoro::Task<bool> {
            const auto chiedi = b.stato.confermaFinestra;
            if (!chiedi) co_return false;
            const bool ok = co_await chiedi(QStringLiteral("Approvi «infra/db» (sempre a questa sessione)?"));
            esito = ok;
            co_return ok;
        };
        SchedaRichiesta s(b.stato, b.richiesta("r1", "infra/db"), QStringLiteral("it"), azioni);
        s.scegliDurata(static_cast<int>(durateOfferte().size()) - 1);
        s.approva();
        QElapsedTimer t;
        t.start();
        while (s.domandaConferma().isEmpty() && t.elapsed() < 3000) QCoreApplication::processEvents();
        EXPECT_EQ(s.domandaConferma(), u("Approvi «infra/db» (sempre a questa sessione)?"));
        // No outcome yet: the coroutine is still waiting on the question.
        EXPECT_FALSE(esito);
        s.rispondiConferma(si);
        while (!esito && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(esito, si);
        EXPECT_TRUE(s.domandaConferma().isEmpty());
        while (s.occupato() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Once the card is no longer busy, the confirmation hook is cleared from the shared state.
        EXPECT_FALSE(b.stato.confermaFinestra);  // only while the card decides
    }
}

TEST(SchedaRichiesta, TotpNonAmmetteToken) {
    Banco b;
    b.gruppo();
    // A request that includes totp cannot be granted with a token.
    SchedaRichiesta s(b.stato, b.richiesta("r1", "infra/db", {"password", "totp"}), QStringLiteral("it"), b.azioni());
    s.scegliTipo(QStringLiteral("token"));
    // With the token type chosen, every duration and the approve button are off, while "once"
    // stays available.
    for (const QVariant& d : s.durate()) EXPECT_FALSE(d.toMap().value(QStringLiteral("abilitata")).toBool());
    EXPECT_FALSE(s.approvaAbilitata());
    EXPECT_TRUE(s.unaVoltaAbilitata());
    // Approving while disabled records nothing. Switching back to the session type turns every
    // duration on again.
    s.approva();  // disabled: nothing is sent
    EXPECT_TRUE(b.decisioni.empty());
    s.scegliTipo(QStringLiteral("sessione"));
    for (const QVariant& d : s.durate()) EXPECT_TRUE(d.toMap().value(QStringLiteral("abilitata")).toBool());
}

TEST(SchedaRichiesta, UnLimiteSpegneLeDurateOltre) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    // A limit of 240 minutes leaves on only the durations up to 4 hours: the first three of the
    // seven.
    r->limite = "minuti:240";
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    const QVariantList d = s.durate();
    const std::vector<bool> attese = {true, true, true, false, false, false, false};
    for (std::size_t i = 0; i < attese.size(); ++i)
        EXPECT_EQ(d[static_cast<int>(i)].toMap().value(QStringLiteral("abilitata")).toBool(), attese[i]) << i;
    // The limit is shown by its own property, "fino a 4 ore", and not among the rows.
    EXPECT_EQ(valoreRiga(s, u("Limite della voce")), u("<assente>"));  // a row of its own, not among the rows
    EXPECT_EQ(s.limite(), u("fino a 4 ore"));
}

TEST(SchedaRichiesta, ConProblemaSoloRifiuta) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    // With a problem set, the card cannot approve: both "once" and "approve" send nothing, and
    // only refusing sends a decision, with mode "rifiuta".
    r->problema = "vault bloccato su questo dispositivo";
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    EXPECT_FALSE(s.puoApprovare());
    EXPECT_EQ(s.problema(), u("vault bloccato su questo dispositivo"));
    EXPECT_EQ(s.soloRifiutare(), u("Si può solo rifiutare."));
    s.unaVolta();
    s.approva();
    EXPECT_TRUE(b.decisioni.empty());
    EXPECT_TRUE(s.rifiutaAbilitata());
    s.rifiuta();
    ASSERT_EQ(b.decisioni.size(), 1u);
    EXPECT_EQ(b.decisioni[0].second.modo, "rifiuta");
}

TEST(SchedaRichiesta, RigheIntestazioneENote) {
    // The clock is stopped, so a request made with 61 seconds left still reads exactly "1 min 1 s"
    // when its rows are read.
    prove::OrologioFermo ora(1'800'000'000);
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db", {"username"}, 61);
    // Setting a token key adds the Token row; the request without it further down has no such row.
    r->tokenFirmaPub = "chiave-del-token";
    r->voceTrovata->imposta("notes", "database di produzione");
    r->daSpiegare = true;
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    EXPECT_EQ(s.intestazione(), u("«infra/db»"));
    EXPECT_EQ(s.chiestaDa(), u("chiesta da Claude su build-01"));
    // The computer's code, kept on one line, and the relay's name for it, in the card's language.
    r->hostCodice = "ABCD-EFGH";
    r->hostNomePostino = "pc-vecchio";
    EXPECT_EQ(s.chiestaDa(), u("chiesta da Claude su build-01 (ABCD\u2011EFGH) · il postino lo chiama «pc-vecchio»"));
    EXPECT_EQ(SchedaRichiesta(b.stato, r, QStringLiteral("en"), b.azioni()).chiestaDa(),
              u("requested by Claude on build-01 (ABCD\u2011EFGH) · the relay calls it «pc-vecchio»"));
    // Cleared again so the lines that follow read without the host code and the relay name.
    r->hostCodice.clear();
    r->hostNomePostino.reset();
    EXPECT_EQ(s.progetto(), u("progetto infra"));
    EXPECT_EQ(valoreRiga(s, u("Motivo")), u("deploy del servizio"));
    EXPECT_EQ(valoreRiga(s, u("Sessione")), u("sessione-r1"));
    EXPECT_EQ(valoreRiga(s, u("Campi")), u("username"));
    EXPECT_EQ(valoreRiga(s, u("Token")), u("la richiesta dimostra di conoscere un token"));
    EXPECT_EQ(valoreRiga(s, u("Scade fra")), u("1 min 1 s"));
    EXPECT_TRUE(s.haNote());
    // daSpiegare marks the first time: the notes title says so. Clearing it later changes the
    // title on the same card.
    EXPECT_TRUE(s.notePrimaVolta());
    EXPECT_EQ(s.titoloNote(), u("Prima volta: a cosa serve questa chiave"));

    // Not found in the vault: the asked name, no token row, no notes.
    auto r2 = b.richiesta("r2", "Posta", {"password"}, -5);
    r2->voceTrovata.reset();
    SchedaRichiesta s2(b.stato, r2, QStringLiteral("en"), b.azioni());
    EXPECT_EQ(s2.intestazione(), u("«Posta»"));
    EXPECT_EQ(s2.progetto(), u(""));
    EXPECT_EQ(valoreRiga(s2, u("Token")), u("<assente>"));
    EXPECT_EQ(valoreRiga(s2, u("Expires in")), u("expired"));
    EXPECT_FALSE(s2.haNote());
    r->daSpiegare = false;
    EXPECT_EQ(s.titoloNote(), u("A cosa serve questa chiave"));
}

TEST(SchedaRichiesta, ElencoDeiNomi) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/@nomi", {"nomi"});
    // The names-only request carries a JSON array in its "nomi" field. The card counts its three
    // entries for the text and switches to names-only mode.
    r->voceTrovata->impostaCampo("nomi", R"([{"nome":"infra/db"},{"nome":"infra/ci"},{"nome":"infra/web"}])");
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    ASSERT_TRUE(s.soloNomi());
    EXPECT_EQ(s.intestazione(), u("Elenco dei nomi delle voci"));
    EXPECT_EQ(s.testoNomi(), u("Solo i nomi: 3 voci, con i nomi dei loro campi e il dominio. Nessuna password né "
                               "altro valore."));
    r->voceTrovata.reset();
    // Without an item found, the catalogue counts no entries.
    EXPECT_EQ(vociDelCatalogo(b.stato, *r), 0);
    SchedaRichiesta en(b.stato, r, QStringLiteral("en"), b.azioni());
    EXPECT_EQ(en.intestazione(), u("List of item names"));
}

// A decision that takes a while, so the card can be seen while it runs.
QCoro::Task<bool> dopo(int ms, bool esito) {
    // Sleeps before answering, so the card stays busy for at least ms milliseconds and its busy
    // state can be seen.
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return esito;
}

// Sets finita after the sleep, through a reference. The test keeps that bool alive and waits on it
// until the coroutine ends.
QCoro::Task<bool> dopoESegna(int ms, bool esito, bool& finita) {
    const bool e = co_await dopo(ms, esito);
    finita = true;
    co_return e;
}

TEST(SchedaRichiesta, DecidereChiudeOTieneAperta) {
    struct Caso {
        bool esito;
        bool ancoraInAttesa;
        bool chiude;
    };
    // A success closes the card. A failure while the request still waits keeps it open. A failure
    // after the request is gone from the engine closes it, as there is nothing left to decide.
    const Caso casi[] = {{true, false, true}, {false, true, false}, {false, false, true}};
    for (const auto& c : casi) {
        Banco b;
        b.gruppo();
        auto r = b.richiesta("r1", "infra/db");
        AzioniApp azioni = b.azioni();
        azioni.decidi = [&](QString id, Scelta) {
            // Removing the request from the engine stands for a decision that was delivered, or a
            // request that went away in the meantime.
            if (!c.ancoraInAttesa) b.motore->richieste.erase(id.toStdString());
            return dopo(30, c.esito);
        };
        SchedaRichiesta s(b.stato, r, QStringLiteral("it"), azioni);
        QSignalSpy chiudi(&s, &SchedaRichiesta::chiudi);
        s.unaVolta();
        // While it runs: the deciding buttons are off, the selector and the chips are not.
        EXPECT_TRUE(s.occupato());
        EXPECT_FALSE(s.unaVoltaAbilitata());
        EXPECT_FALSE(s.approvaAbilitata());
        EXPECT_FALSE(s.rifiutaAbilitata());
        s.scegliTipo(QStringLiteral("token"));
        s.scegliDurata(0);
        EXPECT_EQ(s.testoApprova(), u("Approva: 15 min · Con token"));
        EXPECT_TRUE(s.durate().first().toMap().value(QStringLiteral("abilitata")).toBool());
        // Spins the event loop until the 30 ms decision ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.occupato(); }, 5000));
        EXPECT_EQ(chiudi.size(), c.chiude ? 1 : 0) << c.esito << c.ancoraInAttesa;
        // In every case, refusing is possible again once the decision is over.
        EXPECT_TRUE(s.rifiutaAbilitata());
    }
}

TEST(SchedaRichiesta, VerificaAnnullataTieneApertaSenzaMessaggio) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    // The action answers false, as when a verification is cancelled: the card stays open and shows
    // no error of its own.
    b.esito = false;  // the verification was cancelled: nothing sent, the request still waits
    SchedaRichiesta s(b.stato, r, QStringLiteral("it"), b.azioni());
    QSignalSpy chiudi(&s, &SchedaRichiesta::chiudi);
    // Index 6 is the last of the seven durations, "always".
    s.scegliDurata(6);
    s.approva();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.occupato(); }, 5000));
    EXPECT_EQ(chiudi.size(), 0);
    EXPECT_EQ(s.errore(), u(""));
    b.stato.errore = QStringLiteral("approvazione non fatta: serve l'impronta");
    // The card's error is the shared state's error, read live when asked.
    EXPECT_EQ(s.errore(), *b.stato.errore);
}

TEST(SchedaRichiesta, ChiusaMentreDecideNonTocca) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    AzioniApp azioni = b.azioni();
    bool finita = false;
    // As the application's actions do, the closure only starts the coroutine: the card's copy
    // of it goes with the card, while the decision runs on.
    azioni.decidi = [&finita](QString, Scelta) { return dopoESegna(30, true, finita); };
    auto* s = new SchedaRichiesta(b.stato, r, QStringLiteral("it"), azioni);
    s->rifiuta();
    // The card is deleted while its decision is still sleeping. The wait and the final
    // processEvents let the decision finish and any queued events run after the card is gone.
    delete s;  // the page went away while deciding
    ASSERT_TRUE(QTest::qWaitFor([&] { return finita; }, 5000));
    QCoreApplication::processEvents();
}

// --- proposal card ---

TEST(SchedaProposta, TestiEDecisione) {
    Banco b;
    b.gruppo();
    // Two actions: a new project "web" and a one-time limit on infra/db.
    auto p = b.proposta("p1", {Json{{"tipo", "ambito+"}, {"dati", {{"nome", "web"}}}},
                               Json{{"tipo", "limite"}, {"dati", {{"voce", "infra/db"}, {"massimo", "una-volta"}}}}});
    // Five past nine on the third of March, local time.
    p->scade = QDateTime(QDate(2027, 3, 3), QTime(9, 5)).toSecsSinceEpoch();
    SchedaProposta s(b.stato, p, b.azioni());
    EXPECT_EQ(s.proposteDa(), u("proposte da Claude su build-01"));
    EXPECT_TRUE(s.validita().startsWith(u("Valida fino alle 09:05 del 3/3. Approvando")));
    const QVariantList azioni = s.azioni();
    ASSERT_EQ(azioni.size(), 2);
    // Actions are numbered from 1, in the order the proposal lists them.
    EXPECT_EQ(azioni[0].toMap().value(QStringLiteral("numero")).toInt(), 1);
    EXPECT_EQ(azioni[0].toMap().value(QStringLiteral("testo")).toString(),
              u("Nuovo progetto «web»: le voci web/… (raccolta «Progetto web»)"));
    EXPECT_EQ(azioni[1].toMap().value(QStringLiteral("testo")).toString(), u("Limite per «infra/db»: solo una volta"));
    // In English the whole line is English, the limit included.
    impostaLinguaSchermi(u("en"));
    EXPECT_EQ(s.azioni()[1].toMap().value(QStringLiteral("testo")).toString(), u("Limit for «infra/db»: only once"));
    impostaLinguaSchermi(u("it"));

    QSignalSpy chiudi(&s, &SchedaProposta::chiudi);
    // Approving records (p1, true) and closes the card. Refusing afterwards records (p1, false) as
    // the second decision.
    s.approva();
    ASSERT_EQ(b.decisioniProposte.size(), 1u);
    EXPECT_EQ(b.decisioniProposte[0], std::make_pair(QStringLiteral("p1"), true));
    EXPECT_EQ(chiudi.size(), 1);
    s.rifiuta();
    EXPECT_EQ(b.decisioniProposte[1], std::make_pair(QStringLiteral("p1"), false));

    // A refused confirmation: still pending, the card stays.
    b.esito = false;
    SchedaProposta resta(b.stato, p, b.azioni());
    QSignalSpy chiudiResta(&resta, &SchedaProposta::chiudi);
    resta.approva();
    EXPECT_EQ(chiudiResta.size(), 0);
}

// --- home ---

QStringList colonna(const ModelloRighe& m, const char* chiave) {
    QStringList out;
    for (const auto& r : m.righe()) out << r.value(QString::fromLatin1(chiave)).toString();
    return out;
}

// Under the home screen only the section on screen rebuilds its rows; the others catch up when
// chosen.
TEST(Home, SoloLaSezioneInVistaSiRicalcola) {
    banco::Banco b;
    b.gruppo();
    Home h(b.stato, b.azioni());
    EXPECT_EQ(h.gruppo()->persone()->rowCount(), 0);
    // The group section starts empty and is built only when chosen: the owner and the colleague
    // give 2 rows.
    h.scegliSezione(Home::kGruppo);
    EXPECT_EQ(h.gruppo()->persone()->rowCount(), 2);
    h.scegliSezione(0);
    // A third person is added while another section is on screen. The group list keeps its 2 rows
    // until the section is chosen again.
    b.applica(b.registro.persona("t1", "dora@gruppo.it", "collega", {"infra"}, std::nullopt, "Dora"));
    b.stato.notifica();
    EXPECT_EQ(h.gruppo()->persone()->rowCount(), 2);
    h.scegliSezione(Home::kGruppo);
    EXPECT_EQ(h.gruppo()->persone()->rowCount(), 3);
}

TEST(Home, RailSoloOltre800) {
    // The rail appears only above 800, so exactly 800 has none.
    EXPECT_FALSE(conRail(800));
    EXPECT_FALSE(conRail(360));
    EXPECT_TRUE(conRail(801));
}

TEST(Home, TitoloESezioni) {
    Banco b;
    b.gruppo();
    Home h(b.stato, b.azioni());
    EXPECT_EQ(h.titolo(), u("Olmavanti · Richieste"));
    h.scegliSezione(5);
    EXPECT_EQ(h.titolo(), u("Olmavanti · Impostazioni"));
    // An index past the six sections is ignored, and the previous choice, 5, stays.
    h.scegliSezione(6);  // there is no seventh
    EXPECT_EQ(h.sezione(), 5);
    const QVariantList s = h.sezioni();
    ASSERT_EQ(s.size(), 6);
    QStringList etichette;
    for (const auto& v : s) etichette << v.toMap().value(QStringLiteral("etichetta")).toString();
    EXPECT_EQ(etichette, QStringList({"Richieste", "Permessi", "Storico", "Gruppo", "Chiavi", "Impostazioni"}));
}

TEST(Home, BadgeEOrdineDellElenco) {
    // This device belongs to the colleague Carlo: he may not confirm a pairing for Tina.
    Banco b("c1");
    b.gruppo();
    b.sblocca();
    b.richiesta("r1", "infra/db");
    b.proposta("p1", {Json{{"tipo", "ambito-"}, {"dati", {{"nome", "web"}}}}});
    b.abbinamento("a1", "dispositivo", "telefono di Tina", "tina@gruppo.it");
    Home h(b.stato, b.azioni());
    // Three items wait, but the badge counts 2. A pairing for another person, which this colleague
    // cannot confirm, is listed but not counted.
    EXPECT_EQ(h.sezioni()[0].toMap().value(QStringLiteral("badge")).toString(), "2");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(h.sezioni()[i].toMap().value(QStringLiteral("badge")).toString(), "");
    // The list puts the proposal first, then the pairing, then the request.
    EXPECT_EQ(colonna(*h.elementi(), "tipo"), QStringList({"proposta", "abbinamento", "richiesta"}));
    const auto& righe = h.elementi()->righe();
    // A proposal row reads its motive, then the description of each action, on separate lines.
    EXPECT_EQ(righe[0].value(QStringLiteral("titolo")).toString(), u("Claude propone: una modifica al gruppo"));
    EXPECT_EQ(righe[0].value(QStringLiteral("sottotitolo")).toString(),
              u("serve un progetto per il nuovo servizio\nTogli il progetto «web»: i colleghi perdono le sue chiavi e "
                "i permessi che avevano dato"));
    EXPECT_EQ(righe[1].value(QStringLiteral("titolo")).toString(), u("Nuovo dispositivo: telefono di Tina"));
    // The row offers no confirm button for a pairing this device may not confirm.
    EXPECT_FALSE(righe[1].value(QStringLiteral("conferma")).toBool());
    EXPECT_EQ(righe[2].value(QStringLiteral("titolo")).toString(), u("«infra/db» per build-01"));
    EXPECT_EQ(righe[2].value(QStringLiteral("sottotitolo")).toString(),
              u("deploy del servizio\nsessione-r1 · progetto infra"));
    EXPECT_EQ(righe[2].value(QStringLiteral("icona")).toString(), u("key"));
    EXPECT_EQ(h.testoVuoto(), u(""));

    // A pairing of his own he may confirm: the badge counts it, and the button runs the action.
    b.abbinamento("a2", "host", "portatile", "carlo@gruppo.it");
    b.stato.notifica();
    EXPECT_EQ(h.sezioni()[0].toMap().value(QStringLiteral("badge")).toString(), "3");
    h.conferma(QStringLiteral("a2"));
    EXPECT_EQ(b.eseguite, 1);
}

TEST(Home, AbbinamentiTesti) {
    // The bench's default device is the owner's, so every pairing row offers confirmation.
    Banco b;  // Tina, an owner: confirms every pairing
    b.gruppo();
    b.abbinamento("a1", "host", "build-02", std::nullopt);
    b.abbinamento("a2", "dispositivo", "telefono", "nuovo@gruppo.it");
    b.abbinamento("a3", "dispositivo", "tablet", "carlo@gruppo.it");
    Home h(b.stato, b.azioni());
    const auto& righe = h.elementi()->righe();
    ASSERT_EQ(righe.size(), 3);
    // A code is shown with a hyphen that does not break the line.
    const QString codice1 = QString::fromStdString(b.motore->abbinamenti["a1"].codice).replace(u'-', QChar(0x2011));
    EXPECT_EQ(righe[0].value(QStringLiteral("icona")).toString(), u("computer"));
    EXPECT_EQ(righe[0].value(QStringLiteral("titolo")).toString(), u("Nuovo computer: build-02"));
    // A computer pairing with no person attached is said to belong to whoever confirms.
    EXPECT_EQ(righe[0].value(QStringLiteral("sottotitolo")).toString(),
              u("di chi conferma\nCodice ") + codice1 + u(" — conferma solo se coincide con quello mostrato là"));
    EXPECT_TRUE(righe[0].value(QStringLiteral("conferma")).toBool());
    EXPECT_EQ(righe[1].value(QStringLiteral("icona")).toString(), u("phone_android"));
    // An address not in the group is flagged as such; a known one, below, is shown by its name.
    EXPECT_TRUE(righe[1]
                    .value(QStringLiteral("sottotitolo"))
                    .toString()
                    .startsWith(u("di nuovo@gruppo.it (persona non ancora nel gruppo!)\nCodice ")));
    EXPECT_TRUE(righe[2].value(QStringLiteral("sottotitolo")).toString().startsWith(u("di Carlo\nCodice ")));
}

TEST(Home, RichiesteOrdinatePerScadenza) {
    Banco b;
    b.gruppo();
    b.richiesta("a-dopo", "infra/db", {"password"}, 200);
    b.richiesta("b-prima", "infra/ci", {"password"}, 100);
    b.richiesta("c-nomi", "@nomi", {"nomi"}, 150)->problema = "vault bloccato su questo dispositivo";
    Home h(b.stato, b.azioni());
    // Requests are ordered by time left, soonest first: 100, 150, 200 seconds. A request with a
    // problem shows the warning icon, and a names-only request gets the catalogue title.
    EXPECT_EQ(colonna(*h.elementi(), "ident"), QStringList({"b-prima", "c-nomi", "a-dopo"}));
    EXPECT_EQ(h.elementi()->righe()[1].value(QStringLiteral("titolo")).toString(),
              u("Elenco dei nomi delle voci per build-01"));
    EXPECT_EQ(h.elementi()->righe()[1].value(QStringLiteral("icona")).toString(), u("warning"));
}

// The row carries the session's code as the card and the notification do, and the list view can
// read it: a key that is not among the model's roles never reaches the delegate.
TEST(Home, LaRigaMostraIlCodiceDiSessione) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    b.richiesta("r2", "infra/ci")->bustaPub = "non-una-chiave";
    Home h(b.stato, b.azioni());
    // The code must be one of the model's roles; a map key outside the roles never reaches the
    // list's delegate.
    EXPECT_TRUE(h.elementi()->roleNames().values().contains(QByteArrayLiteral("codice")));
    const QModelIndex i = h.elementi()->index(colonna(*h.elementi(), "ident").indexOf(u("r1")));
    const int ruolo = h.elementi()->roleNames().key(QByteArrayLiteral("codice"));
    const int breve = h.elementi()->roleNames().key(QByteArrayLiteral("codiceBreve"));
    ASSERT_NE(breve, -1);
    const QString atteso = QString::fromStdString(codiceSessione(r->bustaPub));
    // Whole for assistive tools, short where it is drawn.
    EXPECT_EQ(h.elementi()->data(i, ruolo).toString(), u("Codice di sessione ") + atteso);
    EXPECT_EQ(h.elementi()->data(i, breve).toString(), u("Codice ") + atteso);
    // A malformed session key has no code; the row still shows.
    const QModelIndex j = h.elementi()->index(colonna(*h.elementi(), "ident").indexOf(u("r2")));
    // A bustaPub that is not a valid key yields empty codes, yet the row is still listed.
    EXPECT_EQ(h.elementi()->data(j, ruolo).toString(), QString());
    EXPECT_EQ(h.elementi()->data(j, breve).toString(), QString());
}

TEST(Home, TestoVuotoPerTitolareECollega) {
    const QString base =
        u("Nessuna richiesta in attesa.\nQuando un agente chiede una chiave che puoi approvare, "
          "arriva qui e come notifica.");
    Banco titolare("t1");
    titolare.gruppo();
    EXPECT_EQ(Home(titolare.stato, titolare.azioni()).testoVuoto(), base);
    Banco collega("c1");
    collega.gruppo();
    // A colleague's empty list adds a line saying only the requests of their own projects arrive.
    EXPECT_EQ(Home(collega.stato, collega.azioni()).testoVuoto(),
              base + u("\nTi arrivano solo le richieste dei tuoi progetti."));
}

QStringList testiAvvisi(const Home& h) {
    QStringList out;
    for (const auto& v : h.avvisi()) {
        const QVariantMap m = v.toMap();
        // Joins each notice's text and button with " | "; a notice without a button ends in " | ".
        out << m.value(QStringLiteral("testo")).toString() + u(" | ") + m.value(QStringLiteral("pulsante")).toString();
    }
    return out;
}

TEST(Home, AvvisiDellaBarraDiStato) {
    Banco b;
    b.gruppo();
    b.sblocca();
    Home h(b.stato, b.azioni());
    EXPECT_TRUE(h.avvisi().isEmpty());

    b.motore->collegato = false;
    b.stato.vault->credenziali.reset();
    b.stato.controllo = std::make_shared<Controllo>();
    b.stato.controllo->esito = Esito::cePiuNuova;
    b.stato.controllo->manifest = Manifest{};
    b.stato.controllo->manifest->versione = "0.5.0";
    b.stato.errore = QStringLiteral("postino 500: guasto");
    // Notices come in a fixed order: no relay, locked vault, newer version, then the error with
    // its OK button.
    EXPECT_EQ(testiAvvisi(h),
              QStringList({u("Non collegato al postino: riprovo da solo. | "),
                           u("Vault bloccato: senza sbloccarlo puoi solo rifiutare. | Sblocca"),
                           u("C'è la versione 0.5.0 (questa è 0.4.1). | Aggiorna"), u("postino 500: guasto | OK")}));

    // A download running: the update notice loses its button, the progress shows rounded.
    b.stato.progressoScaricamento = 0.426;
    EXPECT_EQ(testiAvvisi(h)[2], u("C'è la versione 0.5.0 (questa è 0.4.1). | "));
    EXPECT_EQ(testiAvvisi(h)[3], u("Scarico l'aggiornamento: 43% | "));

    // "OK" clears the error.
    h.premiAvviso(QStringLiteral("ok"));
    EXPECT_FALSE(b.stato.errore.has_value());
    EXPECT_EQ(testiAvvisi(h).size(), 4);
    // "Unlock" opens the unlock flow in the settings, and "update" opens the update confirmation
    // dialog.
    h.premiAvviso(QStringLiteral("sblocca"));
    EXPECT_NE(h.impostazioni()->sblocco(), nullptr);
    h.premiAvviso(QStringLiteral("aggiorna"));
    EXPECT_EQ(h.impostazioni()->aggiornamenti()->dialogo(), u("conferma"));
}

TEST(Home, PersonaScadutaSoloSeIlDispositivoEInElenco) {
    const QString avviso = u("La tua persona è scaduta o è stata tolta dal gruppo: non ricevi più richieste. | ");
    {
        // Carlo's term ends while his device stays listed.
        Banco b("c1");
        const std::int64_t ora = adesso();
        // Owner t1 founds the group; colleague c1 has a term ending 100 seconds from now; device
        // c1 is listed under the colleague.
        b.applica(b.registro.genesi("t1", "tina@gruppo.it", "Tina"));
        b.applica(b.registro.persona("t1", "carlo@gruppo.it", "collega", {}, ora + 100));
        b.applica(b.registro.dispositivo("t1", "c1", "carlo@gruppo.it"));
        b.sblocca();
        // The engine's clock moves 1000 seconds ahead, past the end of the term.
        b.motore->stato->impostaOrologio([ora] { return ora + 1000; });
        // The device still counts as in the group, yet the person's term has ended, so the notice
        // shows.
        ASSERT_TRUE(b.motore->nelGruppo());
        Home h(b.stato, b.azioni());
        EXPECT_EQ(testiAvvisi(h), QStringList({avviso}));
    }
    {
        // A device not listed in the group gets no such notice.
        Banco b("x9");  // not among the group's devices
        b.gruppo();
        b.sblocca();
        Home h(b.stato, b.azioni());
        EXPECT_TRUE(testiAvvisi(h).isEmpty());
    }
}

TEST(Home, StoricoRigheDellaTabella) {
    const std::int64_t quando = QDateTime(QDate(2027, 3, 3), QTime(9, 5)).toSecsSinceEpoch();
    struct Caso {
        Json record;
        const char* icona;
        const char* titolo;
    };
    // Each record maps to an icon and a sentence. The delivered name may come from "consegnata". A
    // missing mode leaves out the parenthesis. Action types are named and joined by commas, with
    // the motive after a dash. An event the table does not describe shows its own name with a
    // generic icon.
    const Caso casi[] = {
        {{{"evento", "richiesta"}, {"host", "build-01"}, {"voce", "infra/db"}, {"motivo", "deploy"}},
         "help",
         "build-01 chiede «infra/db»: deploy"},
        {{{"evento", "risposta"},
          {"consegnata", "infra/db"},
          {"host", "build-01"},
          {"esito", "approvata"},
          {"modo", "una-volta"},
          {"da", "Tina"}},
         "check_circle",
         "Tina ha approvato «infra/db» per build-01 (una volta)"},
        {{{"evento", "risposta"}, {"voce", "infra/db"}, {"host", "build-01"}, {"esito", "negata"}, {"da", "Tina"}},
         "block",
         "Tina ha rifiutato «infra/db» per build-01"},
        {{{"evento", "prelievo"}, {"host", "build-01"}, {"voce", "infra/db"}, {"modo", "token-sempre"}},
         "lock_open",
         "build-01 usa «infra/db» con un permesso già dato (con token, sempre)"},
        {{{"evento", "prelievo"},
          {"host", "build-01"},
          {"voce", "infra/db"},
          {"modo", "token-sempre"},
          {"motivo", "ci"}},
         "lock_open",
         "build-01 usa «infra/db» con un permesso già dato (con token, sempre): ci"},
        {{{"evento", "abbinamento"},
          {"nome", "build-02"},
          {"tipo", "host"},
          {"per", "carlo@gruppo.it"},
          {"codice", "ABCD-EFGH"}},
         "link",
         "Il computer «build-02» di carlo@gruppo.it chiede di abbinarsi (codice ABCD\u2011EFGH)"},
        {{{"evento", "abbinamento"}, {"nome", "tel"}, {"tipo", "dispositivo"}, {"codice", "ABCD-EFGH"}},
         "link",
         "Il dispositivo «tel» chiede di entrare nel gruppo (codice ABCD\u2011EFGH)"},
        {{{"evento", "proposta"}, {"host", "build-01"}, {"azioni", {"ambito+", "limite"}}, {"motivo", "ordine"}},
         "edit_note",
         "Claude su build-01 propone di creare o cambiare il progetto, cambiare il limite della voce — ordine"},
        {{{"evento", "proposta-esito"}, {"esito", "approvata"}, {"da", "Tina"}},
         "playlist_add_check",
         "Tina ha approvato la proposta di Claude"},
        {{{"evento", "proposta-esito"}, {"esito", "negata"}, {"da", "Tina"}, {"nota", "no"}},
         "playlist_add_check",
         "Tina ha rifiutato la proposta di Claude: no"},
        {{{"evento", "registro"}, {"tipo", "persona+"}, {"oggetto", "carlo@gruppo.it"}, {"da", "Tina"}},
         "edit_note",
         "Tina ha aggiunto o cambiato la persona carlo@gruppo.it"},
        {{{"evento", "registro"}, {"tipo", "ambito-"}, {"da", "Tina"}}, "edit_note", "Tina ha tolto il progetto"},
        {{{"evento", "pulizia"}}, "radio_button_unchecked", "pulizia"},
        // A missing field reads "?", so the row still makes sense.
        {{{"evento", "richiesta"}, {"host", "build-01"}, {"voce", "infra/db"}},
         "help",
         "build-01 chiede «infra/db»: ?"},
    };
    for (const auto& c : casi) {
        Json r = c.record;
        // The same time is added to every record, and since it is local time it must read
        // day/month with no padding and a padded hour.
        r["quando"] = quando;
        const QVariantMap riga = rigaStorico(r);
        EXPECT_EQ(riga.value(QStringLiteral("icona")).toString(), u(c.icona)) << r.dump();
        EXPECT_EQ(riga.value(QStringLiteral("titolo")).toString(), u(c.titolo)) << r.dump();
        EXPECT_EQ(riga.value(QStringLiteral("quando")).toString(), u("3/3 09:05"));
    }
    // A two-digit day and month show as they are, and the time is not rounded up.
    EXPECT_EQ(quandoStorico(QDateTime(QDate(2027, 11, 12), QTime(23, 59)).toSecsSinceEpoch()), u("12/11 23:59"));
}

TEST(Home, StoricoDalPiuRecenteEVuoto) {
    Banco b;
    b.gruppo();
    Home h(b.stato, b.azioni());
    EXPECT_EQ(h.storico()->rowCount(), 0);
    EXPECT_EQ(h.testoStoricoVuoto(), u("Ancora niente."));
    // Entries are pushed oldest first; the list must show the newest on top. With no known event
    // type, each row's title is the event name.
    b.motore->storico.push_back({{"evento", "primo"}, {"quando", 1}});
    b.motore->storico.push_back({{"evento", "secondo"}, {"quando", 2}});
    b.stato.notifica();
    EXPECT_EQ(colonna(*h.storico(), "titolo"), QStringList({"secondo", "primo"}));
}

}  // namespace
}  // namespace olmavanti
