// The group section, the person editor and the date picker, without QML: what an owner and a
// colleague see and may do, the order of people and devices, the confirmations and what they run.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "banco.h"
#include "ui/editor_persona.h"
#include "ui/scelta_data.h"
#include "ui/sezione_gruppo.h"

namespace olmavanti {
namespace {

using banco::Banco;

// The section over a prepared group, its group changes recorded instead of run.
struct Sezione {
    // Builds on the group that b.gruppo() prepares. The cases below rely on it holding Tina
    // (owner, device t1, computer build-01 as h1) and Carlo (colleague of infra, device c1). The
    // constructor then adds project web, Dora, Carlo's device c2 and his computer portatile-carlo.
    // Dora's expiry, ora - 10, is ten seconds before the fixed clock, so she is already expired.
    explicit Sezione(const std::string& io = "t1") : b(io) {
        b.gruppo();
        // Dora: an expired colleague of two projects; Carlo's second device and his computer.
        b.applica(b.registro.ambito("t1", "web"));
        b.applica(b.registro.persona("t1", "dora@gruppo.it", "collega", {"web", "infra"}, ora - 10, "Dora"));
        b.applica(b.registro.dispositivo("t1", "c2", "carlo@gruppo.it"));
        b.applica(b.registro.host("t1", "h2", "carlo@gruppo.it", "portatile-carlo"));
        AzioniApp azioni = b.azioni();
        // Every date judgment in the section uses this fixed clock rather than the real time.
        azioni.adesso = [this] { return ora; };
        s = std::make_unique<SezioneGruppo>(b.stato, azioni);
        // Group changes are recorded by reason and plain executions are counted. Neither runs the
        // Motore function it receives, so confirmations never alter the ledger.
        s->cambiaGruppo = [this](QString motivo, std::function<QCoro::Task<void>(Motore&)>) -> QCoro::Task<void> {
            motivi.push_back(motivo);
            co_return;
        };
        s->esegui = [this](std::function<QCoro::Task<void>(Motore&)>) -> QCoro::Task<void> {
            ++eseguite;
            co_return;
        };
    }
    // Returns the first row whose field matches, or an empty map. A missing row then makes the
    // caller's value() comparison fail instead of crashing.
    QVariantMap riga(ModelloRighe* m, const QString& chiave, const QString& valore) {
        for (const QVariantMap& r : m->righe())
            if (r.value(chiave).toString() == valore) return r;
        return {};
    }
    // Reads one field from every row in model order, which is how ordering is checked.
    QStringList colonna(ModelloRighe* m, const char* chiave) {
        QStringList out;
        for (const QVariantMap& r : m->righe()) out << r.value(QString::fromLatin1(chiave)).toString();
        return out;
    }
    // The registry's public key for a named key, as a QString to match the rows' "pub" fields.
    QString pub(const std::string& nome) { return QString::fromStdString(b.registro.pub(nome)); }

    // 2026-03-05 10:00 local time. It serves both as the clock behind adesso and as the base for
    // the expiry values below.
    std::int64_t ora = QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::LocalTime).toSecsSinceEpoch();
    Banco b;
    std::unique_ptr<SezioneGruppo> s;
    std::vector<QString> motivi;
    int eseguite = 0;
};

// The same group is seen from t1 (owner) and c1 (colleague). For c1, only c2 is removable: t1
// belongs to someone else and c1 is this device. Only portatile-carlo, his own computer, is
// removable. Tina's own row is never modifiable, even for Tina.
TEST(SezioneGruppo, TitolareECollegaVedonoEPossonoCioCheTocca) {
    struct Caso {
        std::string io;
        bool titolare;
        QString tu;
        std::vector<bool> personeModificabili;    // Tina, Carlo, Dora
        std::vector<bool> dispositiviRimovibili;  // t1, c1, c2
        std::vector<bool> computerRimovibili;     // build-01 (Tina), portatile-carlo
    };
    const Caso casi[] = {
        {"t1", true, QStringLiteral("Tu: Tina"), {false, true, true}, {false, true, true}, {true, true}},
        {"c1", false, QStringLiteral("Tu: Carlo"), {false, false, false}, {false, false, true}, {false, true}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.io);
        Sezione x(c.io);
        SezioneGruppo& s = *x.s;
        EXPECT_EQ(s.sonoTitolare(), c.titolare);
        EXPECT_EQ(s.titoloTu(), c.tu);
        std::vector<bool> v;
        for (const QVariantMap& r : s.persone()->righe()) v.push_back(r.value(QStringLiteral("modificabile")).toBool());
        EXPECT_EQ(v, c.personeModificabili);
        v.clear();
        for (const QVariantMap& r : s.dispositivi()->righe())
            v.push_back(r.value(QStringLiteral("rimovibile")).toBool());
        EXPECT_EQ(v, c.dispositiviRimovibili);
        v.clear();
        for (const QVariantMap& r : s.computer()->righe()) v.push_back(r.value(QStringLiteral("rimovibile")).toBool());
        EXPECT_EQ(v, c.computerRimovibili);

        // What is not shown cannot be done either.
        s.togliProgetto(QStringLiteral("infra"));
        EXPECT_EQ(s.conferma().value(QStringLiteral("aperta")).toBool(), c.titolare);
        s.rispondiConferma(false);
        s.modificaPersona(QStringLiteral("dora@gruppo.it"));
        EXPECT_EQ(s.editor() != nullptr, c.titolare);
        if (s.editor()) s.editor()->annulla();
        s.apriNuovoProgetto();
        EXPECT_EQ(s.nuovoProgettoAperto(), c.titolare);
        s.chiudiNuovoProgetto();
        // This device, and one's own person, never.
        s.togliDispositivo(x.pub(c.io));
        EXPECT_FALSE(s.conferma().value(QStringLiteral("aperta")).toBool());
        const QString mia = c.titolare ? QStringLiteral("tina@gruppo.it") : QStringLiteral("carlo@gruppo.it");
        s.modificaPersona(mia);
        s.togliPersona(mia);
        EXPECT_EQ(s.editor(), nullptr);
        EXPECT_FALSE(s.conferma().value(QStringLiteral("aperta")).toBool());
        // Someone else's device: only an owner.
        s.togliDispositivo(x.pub(c.titolare ? "c1" : "t1"));
        EXPECT_EQ(s.conferma().value(QStringLiteral("aperta")).toBool(), c.titolare);
        s.rispondiConferma(false);
        // After every refused or cancelled action, no reason was recorded and nothing was
        // executed.
        EXPECT_TRUE(x.motivi.empty());
        EXPECT_EQ(x.eseguite, 0);
    }
}

TEST(SezioneGruppo, OrdineTestiDiPersoneProgettiDispositiviEComputer) {
    Sezione x;
    // A second owner added after the colleagues still comes first; a device of Tina's added
    // last joins Tina's group.
    x.b.applica(x.b.registro.persona("t1", "ugo@gruppo.it", "titolare"));
    x.b.applica(x.b.registro.dispositivo("t1", "t2", "tina@gruppo.it"));
    x.b.stato.notifica();
    SezioneGruppo& s = *x.s;
    EXPECT_EQ(x.colonna(s.persone(), "titolo"),
              (QStringList{QStringLiteral("Tina (tu)"), QStringLiteral("ugo@gruppo.it"), QStringLiteral("Carlo"),
                           QStringLiteral("Dora")}));
    EXPECT_EQ(x.colonna(s.persone(), "iniziale"),
              (QStringList{QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_EQ(x.riga(s.persone(), QStringLiteral("email"), QStringLiteral("carlo@gruppo.it"))
                  .value(QStringLiteral("sottotitolo")),
              QStringLiteral("carlo@gruppo.it\ncollega · progetti: infra · dispositivi: 2"));
    // Dora was given {"web", "infra"} but the projects read "infra, web". Her subtitle adds the
    // expiry date, "SCADUTO" and a device count of 0.
    EXPECT_EQ(x.riga(s.persone(), QStringLiteral("email"), QStringLiteral("dora@gruppo.it"))
                  .value(QStringLiteral("sottotitolo")),
              QStringLiteral("dora@gruppo.it\ncollega · progetti: infra, web · fino al ") + dataBreve(x.ora - 10) +
                  QStringLiteral(" · SCADUTO · dispositivi: 0"));
    EXPECT_EQ(x.colonna(s.dispositivi(), "pub"), (QStringList{x.pub("t1"), x.pub("t2"), x.pub("c1"), x.pub("c2")}));
    EXPECT_EQ(x.riga(s.dispositivi(), QStringLiteral("pub"), x.pub("t1")).value(QStringLiteral("titolo")),
              QStringLiteral("dispositivo t1 (questo)"));
    // Hyphens in the pairing code become U+2011 non-breaking hyphens, so the code is not split
    // across lines.
    EXPECT_EQ(x.riga(s.dispositivi(), QStringLiteral("pub"), x.pub("c1")).value(QStringLiteral("sottotitolo")),
              QStringLiteral("di Carlo · Android · codice ") +
                  QString::fromStdString(codiceAbbinamento(x.b.registro.pub("c1"))).replace(u'-', QChar(0x2011)));
    EXPECT_EQ(x.riga(s.dispositivi(), QStringLiteral("pub"), x.pub("t1")).value(QStringLiteral("icona")),
              QStringLiteral("computer"));
    EXPECT_EQ(x.riga(s.dispositivi(), QStringLiteral("pub"), x.pub("c1")).value(QStringLiteral("icona")),
              QStringLiteral("smartphone"));
    // Projects by name; the colleagues in the order of the people's list.
    EXPECT_EQ(x.colonna(s.progetti(), "nome"), (QStringList{QStringLiteral("infra"), QStringLiteral("web")}));
    EXPECT_EQ(
        x.riga(s.progetti(), QStringLiteral("nome"), QStringLiteral("infra")).value(QStringLiteral("sottotitolo")),
        QStringLiteral("voci infra/… · raccolta «Progetto infra»\ncolleghi: Carlo, Dora"));
    // A computer's reach follows its person: an active owner's asks for everything.
    EXPECT_EQ(
        x.riga(s.computer(), QStringLiteral("titolo"), QStringLiteral("build-01")).value(QStringLiteral("sottotitolo")),
        QStringLiteral("di Tina · può chiedere tutte le chiavi · codice ") +
            QString::fromStdString(codiceAbbinamento(x.b.registro.pub("h1"))).replace(u'-', QChar(0x2011)));
    EXPECT_TRUE(x.riga(s.computer(), QStringLiteral("titolo"), QStringLiteral("portatile-carlo"))
                    .value(QStringLiteral("sottotitolo"))
                    .toString()
                    .startsWith(QStringLiteral("di Carlo · solo i suoi progetti · codice ")));

    // A project with no collection and nobody in it.
    Json dati = Json::object();
    dati["nome"] = "ops";
    dati["raccolta"] = nullptr;
    dati["creato"] = x.ora;
    x.b.applica(x.b.registro.busta("t1", "ambito+", dati));
    x.b.stato.notifica();
    EXPECT_EQ(x.riga(s.progetti(), QStringLiteral("nome"), QStringLiteral("ops")).value(QStringLiteral("sottotitolo")),
              QStringLiteral("voci ops/… · raccolta «Progetto ops»\ncolleghi: nessuno"));
}

TEST(SezioneGruppo, DescrizioniDatiENomi) {
    Sezione x;
    const Stato& s = *x.b.motore->stato;
    // 2031-12-01 23:59:59 local is shown as "1/12/2031": day, month and year with no zero padding.
    const std::int64_t futuro = QDateTime(QDate(2031, 12, 1), QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
    struct Caso {
        Persona p;
        QString atteso;
    };
    const Caso casi[] = {
        {{"tina@gruppo.it", "Tina", "titolare", {}, std::nullopt, {}, {}},
         QStringLiteral("titolare: approva tutte le chiavi")},
        {{"carlo@gruppo.it", "Carlo", "collega", {}, std::nullopt, {}, {}},
         QStringLiteral("collega · progetti: nessuno")},
        {{"carlo@gruppo.it", "Carlo", "collega", {"infra", "web"}, futuro, {}, {}},
         QStringLiteral("collega · progetti: infra, web · fino al 1/12/2031")},
        // Not active in the ledger: expired (or gone).
        {{"dora@gruppo.it", "Dora", "collega", {"web"}, x.ora - 10, {}, {}},
         QStringLiteral("collega · progetti: web · fino al ") + dataBreve(x.ora - 10) + QStringLiteral(" · SCADUTO")},
    };
    // descriviPersona reads the engine's Stato, so a past expiry only reads SCADUTO if the ledger
    // also treats the person as inactive.
    for (const Caso& c : casi) EXPECT_EQ(descriviPersona(s, c.p), c.atteso);

    // Both the day's first and last second give the same local date.
    EXPECT_EQ(dataBreve(QDateTime(QDate(2026, 3, 5), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch()),
              QStringLiteral("5/3/2026"));
    EXPECT_EQ(dataBreve(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch()),
              QStringLiteral("31/12/2026"));
    // nomeInRegistro returns the recorded name, falls back to the e-mail when none is known, and
    // gives "?" with no e-mail.
    EXPECT_EQ(nomeInRegistro(s, std::string("carlo@gruppo.it")), QStringLiteral("Carlo"));
    EXPECT_EQ(nomeInRegistro(s, std::string("nessuno@gruppo.it")), QStringLiteral("nessuno@gruppo.it"));
    EXPECT_EQ(nomeInRegistro(s, std::nullopt), QStringLiteral("?"));
    // Only a person not yet in the ledger reads so on the "Tu" card.
    x.b.stato.motore->io = std::shared_ptr<const Firmatario>(&x.b.registro.chiave("ignoto"), [](const Firmatario*) {});
    x.b.stato.notifica();
    EXPECT_EQ(x.s->titoloTu(), QStringLiteral("Tu: ?"));
    EXPECT_EQ(x.s->descrizioneTu(), QStringLiteral("persona non ancora nel registro"));
}

// The first two confirmations change the group through cambiaGruppo, with a reason worded
// differently from the title (no guillemets; the e-mail instead of the name). Removing a device or
// a computer goes through esegui, with no reason. Each case cancels, then confirms, then confirms
// again, and the second confirmation must be ignored.
TEST(SezioneGruppo, LeQuattroConfermeEQuelloCheFanno) {
    Sezione x;
    SezioneGruppo& s = *x.s;
    struct Caso {
        std::function<void()> premi;
        QString titolo;
        QString testo;
        std::vector<QString> motivi;
        int eseguite;
    };
    const Caso casi[] = {
        {[&] { s.togliProgetto(QStringLiteral("infra")); },
         QStringLiteral("Togliere il progetto «infra»?"),
         QStringLiteral("I colleghi perdono l'accesso alle sue richieste e i permessi che hanno dato decadono. Le voci "
                        "restano nel vault."),
         {QStringLiteral("Togliere il progetto infra?")},
         0},
        {[&] { s.togliPersona(QStringLiteral("carlo@gruppo.it")); },
         QStringLiteral("Togliere Carlo?"),
         QStringLiteral("Da subito: i suoi dispositivi e i suoi computer non contano più, e i permessi che ha dato "
                        "decadono. Ricorda di toglierlo anche dalla raccolta del vault, e di cambiare le chiavi che ha "
                        "visto."),
         {QStringLiteral("Togliere carlo@gruppo.it dal gruppo?")},
         0},
        {[&] { s.togliDispositivo(x.pub("c1")); },
         QStringLiteral("Togliere dispositivo c1?"),
         QStringLiteral("Non riceverà più richieste e i permessi che ha concesso decadono."),
         {},
         1},
        {[&] { s.togliComputer(x.pub("h1")); },
         QStringLiteral("Scollegare build-01?"),
         QStringLiteral("Non potrà più chiedere chiavi, e i suoi permessi decadono."),
         {},
         1},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.titolo.toStdString());
        // Both counters are reset so each case is judged only by what it ran.
        x.motivi.clear();
        x.eseguite = 0;
        // "Annulla" (or dismissing) runs nothing.
        c.premi();
        EXPECT_TRUE(s.conferma().value(QStringLiteral("aperta")).toBool());
        EXPECT_EQ(s.conferma().value(QStringLiteral("titolo")).toString(), c.titolo);
        EXPECT_EQ(s.conferma().value(QStringLiteral("testo")).toString(), c.testo);
        s.rispondiConferma(false);
        EXPECT_FALSE(s.conferma().value(QStringLiteral("aperta")).toBool());
        EXPECT_TRUE(x.motivi.empty());
        EXPECT_EQ(x.eseguite, 0);
        c.premi();
        s.rispondiConferma(true);
        EXPECT_EQ(x.motivi, c.motivi);
        EXPECT_EQ(x.eseguite, c.eseguite);
        // A second answer to a closed dialog does nothing.
        s.rispondiConferma(true);
        EXPECT_EQ(x.motivi, c.motivi);
        EXPECT_EQ(x.eseguite, c.eseguite);
    }
}

// Whatever the outcome, the dialog closes. A blank name does nothing and shows no error. " Yz " is
// trimmed but keeps its case. A space in the name or a 201-character collection sets stato.errore,
// which is cleared per case because it persists otherwise.
TEST(SezioneGruppo, NuovoProgetto) {
    Sezione x;
    SezioneGruppo& s = *x.s;
    struct Caso {
        QString nome, raccolta;
        std::vector<QString> motivi;
        QString errore;
    };
    const Caso casi[] = {
        {QStringLiteral("   "), QStringLiteral("Cassaforte"), {}, {}},
        {QStringLiteral(" Yz "), QString(), {QStringLiteral("Creare il progetto Yz?")}, {}},
        {QStringLiteral("a b"), QString(), {}, QStringLiteral("nome di progetto non valido (lettere, cifre, - _ .)")},
        {QStringLiteral("yz"), QString(201, QLatin1Char('r')), {}, QStringLiteral("raccolta o descrizione non valide")},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome.toStdString());
        x.motivi.clear();
        x.b.stato.errore.reset();
        s.apriNuovoProgetto();
        s.creaProgetto(c.nome, c.raccolta);
        EXPECT_FALSE(s.nuovoProgettoAperto());
        EXPECT_EQ(x.motivi, c.motivi);
        EXPECT_EQ(x.b.stato.errore.value_or(QString()), c.errore);
    }
}

TEST(EditorPersona, ValidaEPassaQuelloCheVaSalvato) {
    Sezione x;
    SezioneGruppo& s = *x.s;

    // A new colleague: chips of every project, sorted, none chosen.
    s.modificaPersona(QString());
    ASSERT_NE(s.editor(), nullptr);
    EditorPersona* e = s.editor();
    EXPECT_EQ(e->titolo(), QStringLiteral("Nuovo collega"));
    EXPECT_TRUE(e->nuovo());
    EXPECT_EQ(e->ruolo(), QStringLiteral("collega"));
    EXPECT_EQ(e->testoScadenza(), QStringLiteral("Senza scadenza"));
    ASSERT_EQ(e->progetti().size(), 2);
    EXPECT_EQ(e->progetti()[0].toMap().value(QStringLiteral("nome")), QStringLiteral("infra"));
    EXPECT_FALSE(e->progetti()[0].toMap().value(QStringLiteral("scelto")).toBool());

    struct Caso {
        QString email, nome;
        QString errore;
    };
    const Caso rifiutati[] = {
        {QString(), QStringLiteral("Eva"), QStringLiteral("email non valida")},
        {QStringLiteral("eva at gruppo"), QString(), QStringLiteral("email non valida")},
        {QStringLiteral("eva@gruppo.it"), QString(81, QLatin1Char('e')), QStringLiteral("nome non valido")},
    };
    // A rejected save keeps the same editor open with the error set, and records no reason.
    for (const Caso& c : rifiutati) {
        e->impostaEmail(c.email);
        e->impostaNome(c.nome);
        e->salva();
        EXPECT_EQ(s.editor(), e);
        EXPECT_EQ(e->errore(), c.errore);
    }
    EXPECT_TRUE(x.motivi.empty());

    PersonaDaSalvare salvata;
    // The original callback is captured by value before the replacement. The wrapper can then
    // record the payload and still reach the section, which records the reason.
    e->salvata = [&salvata, prima = e->salvata](PersonaDaSalvare p) {
        salvata = p;
        prima(std::move(p));
    };
    e->impostaEmail(QStringLiteral("  Eva@Gruppo.IT "));
    e->impostaNome(QStringLiteral("  Eva  "));
    e->commutaProgetto(QStringLiteral("web"), true);
    e->commutaProgetto(QStringLiteral("infra"), true);
    // Toggling infra on and then off leaves only web, as the saved payload shows.
    e->commutaProgetto(QStringLiteral("infra"), false);
    e->apriScadenza();
    ASSERT_NE(e->sceltaData(), nullptr);
    e->sceltaData()->tasto(Qt::Key_Return);
    // The initial day is 90 days after 2026-03-05, which is 2026-06-03. Return picks it, and
    // fineGiorno turns it into that day's last local second.
    const std::int64_t scade = fineGiorno(QDate(2026, 3, 5).addDays(90));
    EXPECT_EQ(e->scade(), scade);
    EXPECT_EQ(e->sceltaData(), nullptr);
    EXPECT_EQ(e->testoScadenza(), QStringLiteral("Fino al ") + dataBreve(scade));
    e->salva();
    // The editor closes before the change is confirmed or published.
    EXPECT_EQ(s.editor(), nullptr);
    // The e-mail is lower-cased and trimmed, and the name is trimmed. Fields are in order:
    // projects, e-mail, name, role, expiry.
    EXPECT_EQ(salvata, (PersonaDaSalvare{{"web"}, "eva@gruppo.it", "Eva", "collega", scade}));
    EXPECT_EQ(x.motivi, std::vector<QString>{QStringLiteral("Salvare il collega eva@gruppo.it?")});

    // Carlo made an owner: the reason says so; the e-mail cannot change.
    x.motivi.clear();
    s.modificaPersona(QStringLiteral("carlo@gruppo.it"));
    ASSERT_NE(s.editor(), nullptr);
    e = s.editor();
    EXPECT_EQ(e->titolo(), QStringLiteral("Modifica Carlo"));
    EXPECT_FALSE(e->nuovo());
    // The e-mail of an existing person cannot be changed: impostaEmail leaves it as it was.
    // Carlo's existing project, infra, starts chosen.
    e->impostaEmail(QStringLiteral("altro@gruppo.it"));
    EXPECT_EQ(e->email(), QStringLiteral("carlo@gruppo.it"));
    EXPECT_TRUE(e->progetti()[0].toMap().value(QStringLiteral("scelto")).toBool());
    e->scegliRuolo(QStringLiteral("titolare"));
    e->salva();
    EXPECT_EQ(x.motivi, std::vector<QString>{QStringLiteral("Salvare il titolare carlo@gruppo.it?")});
    // A person's editor without a name is titled by the e-mail; one at a time.
    x.b.applica(x.b.registro.persona("t1", "elio@gruppo.it"));
    x.b.stato.notifica();
    s.modificaPersona(QStringLiteral("elio@gruppo.it"));
    ASSERT_NE(s.editor(), nullptr);
    EXPECT_EQ(s.editor()->titolo(), QStringLiteral("Modifica elio@gruppo.it"));
    EditorPersona* aperto = s.editor();
    // While an editor is open, opening another person returns the same one.
    s.modificaPersona(QStringLiteral("dora@gruppo.it"));
    EXPECT_EQ(s.editor(), aperto);
}

TEST(SceltaData, LimitiEFineDelGiornoLocale) {
    const QDate oggi(2026, 3, 5);
    // 2026-03-05 and 2026-12-31 both have 2031-01-01 as their last day.
    EXPECT_EQ(primoGiornoScadenza(oggi), oggi);
    EXPECT_EQ(giornoInizialeScadenza(oggi), QDate(2026, 6, 3));
    EXPECT_EQ(ultimoGiornoScadenza(oggi), QDate(2031, 1, 1));
    EXPECT_EQ(ultimoGiornoScadenza(QDate(2026, 12, 31)), QDate(2031, 1, 1));

    // The expiry is the day's last second in local time.
    const QDate giorno(2026, 6, 3);
    const std::int64_t s = fineGiorno(giorno);
    const QDateTime locale = QDateTime::fromSecsSinceEpoch(s).toLocalTime();
    EXPECT_EQ(locale.date(), giorno);
    EXPECT_EQ(locale.time(), QTime(23, 59, 59));
    // Adding one second to the expiry must cross into the next local day.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(s + 1).toLocalTime().date(), giorno.addDays(1));

    // The picker opens on the initial day's month. mese() counts from 0, so June is 5.
    SceltaData d(primoGiornoScadenza(oggi), giornoInizialeScadenza(oggi), ultimoGiornoScadenza(oggi));
    EXPECT_EQ(d.giorno(), QDate(2026, 6, 3));
    EXPECT_EQ(d.mese(), 5);
    EXPECT_EQ(d.anno(), 2026);
    EXPECT_EQ(d.titoloMese(), QStringLiteral("giugno 2026"));
    // Months count from 0, as the grid does.
    struct Giorno {
        int anno, mese, giorno;
        bool abilitato;
    };
    // (2026, 2, 4) is 4 March, before today, so it is disabled. (2026, 1, 30) is a 30 February
    // that does not exist. (2031, 0, 2) is past the last day.
    const Giorno giorni[] = {{2026, 2, 4, false}, {2026, 2, 5, true},   {2031, 0, 1, true},
                             {2031, 0, 2, false}, {2026, 1, 30, false}, {2026, 5, 3, true}};
    for (const Giorno& g : giorni) EXPECT_EQ(d.abilitato(g.anno, g.mese, g.giorno), g.abilitato) << g.giorno;

    std::vector<QDate> scelte;
    QObject::connect(&d, &SceltaData::scelta, [&](QDate g) { scelte.push_back(g); });
    // The keyboard: arrows a day or a week, Page Up/Down a month, never past the bounds.
    struct Tasto {
        int tasto;
        QDate dopo;
    };
    // Each key starts from the previous result, so the pairs undo each other and bring the day
    // back to 3 June.
    const Tasto tasti[] = {
        {Qt::Key_Right, QDate(2026, 6, 4)}, {Qt::Key_Left, QDate(2026, 6, 3)},     {Qt::Key_Down, QDate(2026, 6, 10)},
        {Qt::Key_Up, QDate(2026, 6, 3)},    {Qt::Key_PageDown, QDate(2026, 7, 3)}, {Qt::Key_PageUp, QDate(2026, 6, 3)},
    };
    for (const Tasto& t : tasti) {
        EXPECT_TRUE(d.tasto(t.tasto));
        EXPECT_EQ(d.giorno(), t.dopo) << t.tasto;
    }
    // An unhandled key returns false and leaves the day alone.
    EXPECT_FALSE(d.tasto(Qt::Key_A));
    // Five months back from 3 June would reach 3 January. Stepping stops at the first day instead:
    // 3 March falls before today, and the result is 5 March.
    for (int i = 0; i < 5; ++i) d.tasto(Qt::Key_PageUp);
    EXPECT_EQ(d.giorno(), oggi);
    EXPECT_FALSE(d.precedenteAbilitato());
    d.tasto(Qt::Key_Left);
    EXPECT_EQ(d.giorno(), oggi);
    // The shown month cannot go before March 2026. Eighty steps forward stop at January 2031, with
    // the highlighted day moved to the last allowed day.
    d.mostraMese(-1);
    EXPECT_EQ(d.mese(), 2);
    for (int i = 0; i < 80; ++i) d.mostraMese(1);
    EXPECT_EQ(d.anno(), 2031);
    EXPECT_EQ(d.mese(), 0);
    EXPECT_EQ(d.giorno(), QDate(2031, 1, 1));
    EXPECT_FALSE(d.successivoAbilitato());
    d.tasto(Qt::Key_Down);
    EXPECT_EQ(d.giorno(), QDate(2031, 1, 1));
    // Navigation alone emits no choice.
    EXPECT_TRUE(scelte.empty());
    // A day before today cannot be chosen; Enter chooses the highlighted one.
    d.scegli(2026, 2, 4);
    EXPECT_TRUE(scelte.empty());
    d.scegli(2026, 3, 20);
    d.tasto(Qt::Key_Enter);
    EXPECT_EQ(scelte, (std::vector<QDate>{QDate(2026, 4, 20), QDate(2026, 4, 20)}));
}

}  // namespace
}  // namespace olmavanti
