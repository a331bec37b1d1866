// The two languages of the screens: every text exists in both, a screen in one language shows
// nothing of the other, the choice is stored and applied at once; and the texts that used to show
// codes (limits, the unlock refusal, pairings) say them in words.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "app/messaggi.h"
#include "banco.h"
#include "ui/azioni.h"
#include "ui/configurazione.h"
#include "ui/errori.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/sblocco.h"
#include "ui/scelta_data.h"
#include "ui/scheda_richiesta.h"
#include "ui/stringhe.h"
#include "ui/tema_sistema.h"
#include "ui/testi.h"

namespace olmavanti {
namespace {

using banco::Banco;
using banco::fino;
using ui::u;

// Restores the language of the screens after each test.
class Lingua : public ::testing::Test {
protected:
    void TearDown() override { impostaLinguaSchermi(QStringLiteral("it")); }
};

QSet<QString> segnaposti(const char* testo) {
    QSet<QString> out;
    const QRegularExpression re(QStringLiteral("%[0-9]"));
    for (auto it = re.globalMatch(QString::fromUtf8(testo)); it.hasNext();) out.insert(it.next().captured());
    return out;
}

TEST_F(Lingua, OgniTestoHaLeDueLingueConGliStessiSegnaposti) {
    QSet<QString> visti;
    for (const CoppiaTesti& c : tuttiITesti()) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_FALSE(visti.contains(id)) << "id ripetuto: " << c.id;
        visti.insert(id);
        EXPECT_STRNE(c.it, "") << c.id;
        EXPECT_STRNE(c.en, "") << c.id;
        // A value that one language shows and the other drops is a lost fact.
        EXPECT_EQ(segnaposti(c.it), segnaposti(c.en)) << c.id;
    }
}

// Every id that the presenters ask for by name and every label the QML files read exists.
TEST_F(Lingua, OgniTestoUsatoEsiste) {
    QSet<QString> ids;
    for (const CoppiaTesti& c : tuttiITesti()) ids.insert(QString::fromLatin1(c.id));
    const QRegularExpression chiamate(QStringLiteral(R"re((?:\btx|txn)\("(\w+)")re"));
    const QRegularExpression plurali(QStringLiteral(R"re(\btxn\([^;]*?"(\w+)",\s*"(\w+)"\))re"));
    const QRegularExpression qml(QStringLiteral(R"(radice\.testi\.(\w+))"));
    int usati = 0;
    for (QDirIterator it(QStringLiteral(OLMAVANTI_SORGENTI_UI), {QStringLiteral("*.cpp"), QStringLiteral("*.qml")},
                         QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString percorso = it.next();
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << percorso.toStdString();
        const QString testo = QString::fromUtf8(f.readAll());
        for (const QRegularExpression* re : {&chiamate, &plurali, &qml})
            for (auto m = re->globalMatch(testo); m.hasNext();) {
                const QRegularExpressionMatch x = m.next();
                for (int i = 1; i <= x.lastCapturedIndex(); ++i) {
                    ++usati;
                    EXPECT_TRUE(ids.contains(x.captured(i)))
                        << percorso.toStdString() << ": " << x.captured(i).toStdString();
                }
            }
    }
    EXPECT_GT(usati, 100);
}

// The QML files write no words of their own where a person reads them or a screen reader says
// them: such a word would stay in one language whatever the choice.
TEST_F(Lingua, IlQmlNonScriveParole) {
    const QRegularExpression mostrato(
        u(R"(\b(?:text|title|Accessible\.name|Accessible\.description|placeholderText|ToolTip\.text)\s*:(.*))"));
    const QRegularExpression letterale(u(R"re("((?:[^"\\]|\\.)*)")re"));
    const QRegularExpression parola(u(R"(\p{L}{2,})"));
    int righe = 0;
    for (QDirIterator it(QStringLiteral(OLMAVANTI_SORGENTI_UI), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString percorso = it.next();
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << percorso.toStdString();
        int n = 0;
        for (const QString& riga : QString::fromUtf8(f.readAll()).split(u'\n')) {
            ++n;
            const QRegularExpressionMatch m = mostrato.match(riga.section(u("//"), 0, 0));
            if (!m.hasMatch()) continue;
            ++righe;
            for (auto p = letterale.globalMatch(m.captured(1)); p.hasNext();) {
                const QString scritto = p.next().captured(1);
                if (!parola.match(scritto).hasMatch()) continue;
                // The shape of a group code, the same in every language.
                if (scritto == u("ABCD-EFGH")) continue;
                ADD_FAILURE() << percorso.toStdString() << ":" << n << ": «" << scritto.toStdString() << "»";
            }
        }
    }
    EXPECT_GT(righe, 50);
}

// A group with something of everything on screen: a request, pairings, history of every kind,
// a limit not among the choices, an unlocked vault with one item, a newer version.
struct Scena {
    Scena() {
        b.gruppo();
        b.sblocca();
        b.stato.vault->voci.push_back(banco::voceDiProgetto("v1", "infra/db", {"Progetto infra"}, {"PORTA"}));
        auto r = b.richiesta("r1", "infra/db");
        r->motivo = "deploy";
        r->etichetta = "s-1";
        b.abbinamento("a1", "host", "build-01", std::string("tina@gruppo.it"));
        b.abbinamento("a2", "dispositivo", "tel", std::string("carlo@gruppo.it"));
        b.applica(b.registro.limite("t1", "infra/db", "minuti:43200"));
        for (
            const char* evento :
            {R"({"evento":"richiesta","host":"build-01","voce":"infra/db","motivo":"deploy"})",
             R"({"evento":"risposta","voce":"infra/db","host":"build-01","esito":"approvata","modo":"sessione-minuti","da":"tina@gruppo.it"})",
             R"({"evento":"risposta","voce":"infra/db","host":"build-01","esito":"negata","da":"tina@gruppo.it"})",
             R"({"evento":"prelievo","host":"build-01","voce":"infra/db","modo":"token-sempre"})",
             R"({"evento":"abbinamento","nome":"build-02","tipo":"host","per":"carlo@gruppo.it","codice":"ABCD-EFGH"})",
             R"({"evento":"proposta","host":"build-01","azioni":["ambito+ web","host- build-01"],"motivo":"deploy"})",
             R"({"evento":"proposta-esito","esito":"approvata","da":"tina@gruppo.it"})",
             R"({"evento":"registro","tipo":"host+","oggetto":"build-01","da":"tina@gruppo.it"})",
             R"({"evento":"registro","tipo":"limite","oggetto":"infra/db","da":"tina@gruppo.it"})"})
            b.motore->storico.push_back(Json::parse(evento));
        // The relay gone: the engine's error is in the status bar.
        b.stato.errore = u("collegamento al postino: Connection refused");
    }

    // Everything the presenters show in this state, one text per entry.
    QStringList testi() {
        Home h(b.stato, b.azioni());
        QStringList out{h.titolo(), h.testoStoricoVuoto(), h.testoConferma()};
        for (const QVariant& s : h.sezioni()) out << s.toMap().value(u("etichetta")).toString();
        for (const QVariant& a : h.avvisi())
            out << a.toMap().value(u("testo")).toString() << a.toMap().value(u("pulsante")).toString();
        auto righe = [&](const ModelloRighe& m, std::initializer_list<const char*> colonne) {
            for (const QVariantMap& r : m.righe())
                for (const char* c : colonne) out << r.value(QString::fromLatin1(c)).toString();
        };
        righe(*h.elementi(), {"titolo", "sottotitolo", "avviso"});
        righe(*h.storico(), {"titolo"});
        for (int sezione = 1; sezione <= 5; ++sezione) h.scegliSezione(sezione), b.stato.notifica();
        SezioneGruppo& g = *h.gruppo();
        for (const QVariant& t : g.testi()) out << t.toString();
        out << g.titoloTu() << g.descrizioneTu();
        righe(*g.progetti(), {"titolo", "sottotitolo"});
        righe(*g.persone(), {"titolo", "sottotitolo"});
        righe(*g.dispositivi(), {"titolo", "sottotitolo"});
        righe(*g.computer(), {"titolo", "sottotitolo"});
        SezionePermessi& p = *h.permessi();
        out << p.testoVuoto() << p.spiegazioneLimiti();
        for (const QVariantMap& r : p.limiti()->righe()) out << r.value(u("scelte")).toStringList();
        SezioneImpostazioni& i = *h.impostazioni();
        out << i.vaultTitolo() << i.dispositivoTitolo() << i.informazioni() << i.aggiornamenti()->titolo()
            << i.aggiornamenti()->testo() << i.aggiornamenti()->testoPulsante();
        for (const QVariant& l : i.lingue()) out << l.toMap().value(u("etichetta")).toString();
        SezioneChiavi& c = *h.chiavi();
        out << c.conteggio();
        righe(*c.voci(), {"sottotitolo"});
        // The set-up screen and its two dialogs, and the date picker.
        Configurazione cf(b.stato, b.azioni());
        out << cf.titolo() << cf.errore();
        for (const QVariant& t : cf.testi()) out << t.toString();
        auto dialogo = [&] {
            const QVariantMap d = cf.dialogo();
            out << d.value(u("titolo")).toString() << d.value(u("testo")).toString();
            for (const QVariant& c : d.value(u("campi")).toList()) out << c.toMap().value(u("etichetta")).toString();
            cf.chiudiDialogo();
        };
        cf.creaGruppo();
        dialogo();
        cf.sonoCollega();
        dialogo();
        const QDate oggi = QDate::currentDate();
        SceltaData data(oggi, oggi.addDays(3), oggi.addYears(1));
        out << data.titoloMese() << data.testoGiorno();
        for (const QVariant& t : data.testi()) out << t.toString();
        for (const QVariant& t : testiSchermi()) out << t.toString();
        out.removeAll(QString());
        return out;
    }

    Banco b;
};

// Words that only one of the two languages uses.
const QRegularExpression kItaliano(
    QStringLiteral(
        R"(\b(di|il|lo|la|le|del|della|dei|chiede|ha|voce|voci|codice|nessun[oa]?|questo|questa|gruppo|progett[oi]|)"
        R"(dispositiv[oi]|tutte|chiavi|sempre|fino|una|volta|sblocca|annulla|conferma|persone|postino|sabato|domenica|)"
        R"(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\b)"),
    QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kInglese(
    QStringLiteral(
        R"(\b(the|of|and|you|your|with|items?|devices?|asks|added|approved|unlock|cancel|confirm|group|people|until|)"
        R"(saturday|sunday|january|february|march|april|june|july|august|september|october|november|december)\b)"),
    QRegularExpression::CaseInsensitiveOption);

// The fixture's own data: names of people, computers, items and collections.
QString senzaDati(QString t) {
    for (const char* dato : {"Progetto infra", "Progetto …", "infra/db", "build-01", "build-02", "pc di prova", "PC di",
                             "chiave abbina --nome", "--persona", "«progetto/NOME»", "tel", "@gruppo.it",
                             "dispositivo t1", "dispositivo c1"})
        t.remove(QString::fromUtf8(dato));
    return t;
}

// What a message quotes from the protocol (member names, values) stays as the peers spell it.
QString senzaCitazioni(QString t) {
    static const QRegularExpression citazioni(QStringLiteral(R"(«[^»]*»|"[^"]*")"));
    return t.remove(citazioni);
}

TEST_F(Lingua, UnoSchermoInIngleseNonMostraItaliano) {
    Scena s;
    impostaLinguaSchermi(QStringLiteral("en"));
    const QStringList testi = s.testi();
    ASSERT_GT(testi.size(), 100);
    for (const QString& t : testi) {
        EXPECT_FALSE(t.contains(u("⟦"))) << t.toStdString();
        const QRegularExpressionMatch m = kItaliano.match(senzaDati(t));
        EXPECT_FALSE(m.hasMatch()) << "«" << m.captured().toStdString() << "» in: " << t.toStdString();
    }
    EXPECT_TRUE(testi.contains(u("Tina added the computer build-01"))) << testi.join(u("\n")).toStdString();
    EXPECT_TRUE(testi.contains(u("connection to the relay: Connection refused")));
}

TEST_F(Lingua, UnoSchermoInItalianoNonMostraInglese) {
    Scena s;
    impostaLinguaSchermi(QStringLiteral("it"));
    for (const QString& t : s.testi()) {
        EXPECT_FALSE(t.contains(u("⟦"))) << t.toStdString();
        const QRegularExpressionMatch m = kInglese.match(senzaDati(t));
        EXPECT_FALSE(m.hasMatch()) << "«" << m.captured().toStdString() << "» in: " << t.toStdString();
    }
}

// The choice in "Impostazioni" is stored and switches the screens on the same notification.
TEST_F(Lingua, LaSceltaVieneSalvataEValeSubito) {
    QTemporaryDir cartella;
    AppStato stato;
    ASSERT_EQ(banco::avviaAllaConfigurazione(
                  stato, cartella, QStringLiteral("olmavanti-prova-lingua-%1").arg(QCoreApplication::applicationPid())),
              "");
    TemaSistema tema;
    Radice radice(stato, azioniDi(stato), tema, QStringLiteral("it_IT"));
    SezioneImpostazioni i(stato, azioniDi(stato));
    EXPECT_EQ(i.linguaScelta(), 0);
    EXPECT_EQ(radice.titolo(), u("Olmavanti"));
    EXPECT_EQ(radice.configurazione()->testi().value(u("aggiungi")).toString(), u("Aggiungi un mio dispositivo"));

    i.scegliLingua(QStringLiteral("en"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return radice.lingua() == u("en"); }, 5000));
    QFile config(QDir(cartella.path()).filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(config.readAll().toStdString()).value("lingua", ""), "en");
    EXPECT_EQ(radice.titolo(), u("Brightwade"));
    EXPECT_EQ(radice.configurazione()->titolo(), u("Brightwade"));
    EXPECT_EQ(radice.configurazione()->testi().value(u("aggiungi")).toString(), u("Add one of my devices"));
    EXPECT_EQ(radice.testi().value(u("annulla")).toString(), u("Cancel"));
    EXPECT_EQ(i.vaultTitolo(), u("Vault locked"));
    EXPECT_EQ(i.linguaScelta(), 2);

    // The system's choice removes the key: on an Italian system the screens are Italian again.
    i.scegliLingua(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return radice.lingua() == u("it"); }, 5000));
    EXPECT_FALSE(stato.config().contains("lingua"));
    EXPECT_EQ(i.vaultTitolo(), u("Vault bloccato"));
    EXPECT_EQ(i.linguaScelta(), 0);
}

TEST_F(Lingua, LinguaInForza) {
    struct Caso {
        std::optional<QString> configurata;
        const char* sistema;
        const char* attesa;
    };
    for (const Caso& c :
         {Caso{std::nullopt, "de_DE", "en"}, Caso{std::nullopt, "it_CH", "it"}, Caso{u("it"), "en_US", "it"},
          Caso{u(""), "it_IT", "it"}, Caso{u("sistema"), "it_IT", "it"}, Caso{u("fr"), "it_IT", "en"}})
        EXPECT_EQ(linguaInForza(c.configurata, u(c.sistema)), u(c.attesa))
            << c.configurata.value_or(u("-")).toStdString() << " " << c.sistema;
}

TEST_F(Lingua, LimitiInParole) {
    struct Caso {
        const char* limite;
        const char* it;
        const char* en;
    };
    for (const Caso& c :
         {Caso{"minuti:43200", "fino a 30 giorni", "up to 30 days"},
          Caso{"minuti:1440", "fino a 1 giorno", "up to 1 day"}, Caso{"minuti:120", "fino a 2 ore", "up to 2 hours"},
          Caso{"minuti:60", "fino a 1 ora", "up to 1 hour"}, Caso{"minuti:90", "fino a 90 min", "up to 90 min"},
          Caso{"una-volta", "solo una volta", "only once"}, Caso{"sempre", "tutto", "anything"}}) {
        EXPECT_EQ(limiteInParole(u(c.limite), u("it")), u(c.it));
        EXPECT_EQ(limiteInParole(u(c.limite), u("en")), u(c.en));
    }
}

// The request card shows the item's limit and the engine's problem in its own language.
TEST_F(Lingua, SchedaSenzaFrasiMiste) {
    Banco b;
    b.gruppo();
    auto r = b.richiesta("r1", "infra/db");
    r->limite = "minuti:43200";
    r->problema = "la voce «infra/db» non ha: totp, campi personalizzati";
    SchedaRichiesta en(b.stato, r, u("en"), b.azioni());
    EXPECT_EQ(en.limite(), u("up to 30 days"));
    EXPECT_EQ(en.problema(), u("the item «infra/db» lacks: totp, custom fields"));
    SchedaRichiesta it(b.stato, r, u("it"), b.azioni());
    EXPECT_EQ(it.limite(), u("fino a 30 giorni"));
    EXPECT_EQ(it.problema(), u("la voce «infra/db» non ha: totp, campi personalizzati"));
    // What nobody translated stays as it came, rather than being lost; what is known around it
    // is said in the card's language.
    EXPECT_EQ(problemaInParole(u("postino 500: guasto"), u("en")), u("relay 500: guasto"));
    EXPECT_EQ(problemaInParole(u("qualcosa di nuovo"), u("en")), u("qualcosa di nuovo"));
    EXPECT_EQ(problemaInParole(u("vault non sbloccato"), u("en")), u("vault not unlocked"));
}

TEST_F(Lingua, PasswordSbagliataDettaInParole) {
    struct Caso {
        const char* errore;
        bool conCodice;
        const char* atteso;
    };
    for (const Caso& c :
         {Caso{"accesso negato: invalid_username_or_password", false, "Email o master password sbagliate: riprova."},
          Caso{"accesso negato: Two-step token is invalid. Try again.", true,
               "Il codice 2FA non è giusto o è scaduto: riprova con quello nuovo."},
          Caso{"accesso negato: invalid_username_or_password", true, "Email o master password sbagliate: riprova."},
          Caso{"accesso negato: 429", false, "Il vault ha rifiutato l'accesso."},
          Caso{"accesso negato: Account bloccato.", false, "Il vault ha rifiutato l'accesso: Account bloccato."},
          Caso{"il vault usa Argon2: non ancora gestito da questa app", false,
               "il vault usa Argon2: non ancora gestito da questa app"}})
        EXPECT_EQ(erroreSbloccoInParole(u(c.errore), c.conCodice), u(c.atteso)) << c.errore;
    impostaLinguaSchermi(QStringLiteral("en"));
    EXPECT_EQ(erroreSbloccoInParole(u("accesso negato: invalid_username_or_password"), false),
              u("Wrong e-mail or master password: try again."));
}

// Every known message of the core, with its values, reads in English with the same values; the
// reason after "what failed: " is said again, an unknown one stays as it came, and a value from
// outside cannot pull another value into itself.
TEST_F(Lingua, ErroriDelNucleoInParole) {
    for (const FormaMessaggio& c : tuttiIMessaggi()) {
        auto riempi = [](const char* testo) {
            const QString t = QString::fromUtf8(testo);
            if (t.contains(u("%3"))) return t.arg(u("«valore»"), u("«altro»"), u("ragione ignota"));
            if (t.contains(u("%2"))) return t.arg(u("«valore»"), u("ragione ignota"));
            return t.contains(u("%1")) ? t.arg(u("ragione ignota")) : t;
        };
        // Reached by its own row, not taken by an earlier one, and said in English.
        EXPECT_EQ(erroreInParole(riempi(c.it), u("en")), riempi(c.en)) << c.it;
        EXPECT_EQ(erroreInParole(riempi(c.it), u("it")), riempi(c.it)) << c.it;
        const QRegularExpressionMatch m = kItaliano.match(senzaCitazioni(QString::fromUtf8(c.en)));
        EXPECT_FALSE(m.hasMatch()) << "«" << m.captured().toStdString() << "» in: " << c.en;
    }
    struct Caso {
        const char* errore;
        const char* en;
    };
    for (const Caso& c : {
             Caso{"collegamento al postino: Connection refused", "connection to the relay: Connection refused"},
             Caso{"vault: sincronizzazione non riuscita (500)", "vault: sync failed (500)"},
             Caso{"creazione del gruppo: postino 422: genesi già presente",
                  "creating the group: relay 422: genesis already present"},
             Caso{"revoca del permesso ab12: postino 422: permesso oltre il limite della voce",
                  "revoking the permission ab12: relay 422: permission beyond the item's limit"},
             Caso{"postino: messaggio «richiesta» del postino non valido: «scade» deve essere un intero",
                  "relay: invalid relay message «richiesta»: «scade» must be an integer"},
             Caso{"proposta: postino 403: le proposte le decide un titolare",
                  "proposal: relay 403: proposals are decided by an owner"},
             Caso{"vault: accesso negato: invalid_username_or_password",
                  "vault: Wrong e-mail or master password: try again."},
             Caso{"non riesco a controllare: errore di rete (Host not found)",
                  "cannot check: network error (Host not found)"},
             Caso{"postino 500: %2 guasto", "relay 500: %2 guasto"},
             Caso{"postino: %1%2", "relay: %1%2"},
             Caso{"qualcosa di nuovo", "qualcosa di nuovo"},
             Caso{"", ""},
         })
        EXPECT_EQ(erroreInParole(u(c.errore), u("en")), u(c.en)) << c.errore;
    // Without a language, the screens' own.
    impostaLinguaSchermi(QStringLiteral("en"));
    EXPECT_EQ(erroreInParole(u("vault bloccato")), u("vault locked"));
}

// English chosen and a relay that refuses: the set-up screen's failures read in English.
TEST_F(Lingua, ConfigurazioneConPostinoChiusoInInglese) {
    QTemporaryDir cartella;
    AppStato stato;
    ASSERT_EQ(banco::avviaAllaConfigurazione(
                  stato, cartella,
                  QStringLiteral("olmavanti-prova-lingua-errori-%1").arg(QCoreApplication::applicationPid())),
              "");
    banco::postinoChiuso(stato);
    impostaLinguaSchermi(QStringLiteral("en"));
    Configurazione c(stato, azioniDi(stato));

    c.creaGruppo();
    c.rispondi({u("tina@gruppo.it"), u("Tina")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.occupato(); }, 20000));
    ASSERT_TRUE(stato.errore.has_value());
    EXPECT_TRUE(stato.errore->startsWith(u("creazione del gruppo: "))) << stato.errore->toStdString();
    EXPECT_TRUE(c.errore().startsWith(u("creating the group: "))) << c.errore().toStdString();

    c.aggiungiDispositivo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.occupato(); }, 20000));
    EXPECT_TRUE(c.errore().startsWith(u("joining the group: "))) << c.errore().toStdString();
    for (const QString& t : {c.errore()}) {
        const QRegularExpressionMatch m = kItaliano.match(t);
        EXPECT_FALSE(m.hasMatch()) << "«" << m.captured().toStdString() << "» in: " << t.toStdString();
    }
}

// Pairings: one past the relay's expiry cannot be confirmed; a name the group already has is
// pointed out with the code of the one already there.
TEST_F(Lingua, AbbinamentiScadutiEOmonimi) {
    Banco b;
    b.gruppo();
    Abbinamento& vecchio = b.abbinamento("a1", "dispositivo", "tel", std::string("tina@gruppo.it"));
    vecchio.ricevuto = adesso() - kDurataAbbinamento;
    b.abbinamento("a2", "host", "build-01", std::string("tina@gruppo.it"));
    b.abbinamento("a3", "host", "build-02", std::string("tina@gruppo.it"));
    Home h(b.stato, b.azioni());
    std::map<QString, QVariantMap> righe;
    for (const QVariantMap& r : h.elementi()->righe()) righe[r.value(u("ident")).toString()] = r;
    EXPECT_FALSE(righe[u("a1")].value(u("conferma")).toBool());
    EXPECT_EQ(righe[u("a1")].value(u("avviso")).toString(), tx("abbinamentoScaduto"));
    EXPECT_TRUE(righe[u("a2")].value(u("conferma")).toBool());
    const QString codiceH1 = QString::fromStdString(codiceAbbinamento(b.registro.pub("h1"))).replace(u'-', QChar(0x2011));
    EXPECT_EQ(righe[u("a2")].value(u("avviso")).toString(),
              u("Attenzione: nel gruppo c'è già un computer di nome «build-01» (codice ") + codiceH1 + u(")."));
    EXPECT_EQ(righe[u("a3")].value(u("avviso")).toString(), QString());
    // Only the two still open count, and confirming the expired one does nothing.
    EXPECT_EQ(h.sezioni().front().toMap().value(u("badge")).toString(), u("2"));
    h.conferma(u("a1"));
    EXPECT_EQ(b.eseguite, 0);
    h.conferma(u("a2"));
    EXPECT_EQ(b.eseguite, 1);
    // The engine refuses it too, whoever asks (a notification's button as well), before publishing.
    auto errore = [&](Abbinamento a) -> QCoro::Task<std::string> {
        try {
            co_await b.motore->approvaAbbinamento(std::move(a));
        } catch (const std::exception& e) {
            co_return e.what();
        }
        co_return std::string();
    };
    EXPECT_NE(fino(errore(vecchio)).find("abbinamento scaduto"), std::string::npos);
}

// Two computers with one name: the unpairing question says which one by its code.
TEST_F(Lingua, ScollegareDiceQualeComputer) {
    Banco b;
    b.gruppo();
    Home h(b.stato, b.azioni());
    SezioneGruppo& g = *h.gruppo();
    g.togliComputer(QString::fromStdString(b.registro.pub("h1")));
    EXPECT_EQ(g.conferma().value(u("titolo")).toString(), u("Scollegare build-01?"));
    g.rispondiConferma(false);
    b.applica(b.registro.host("t1", "h2", std::nullopt, "build-01"));
    g.togliComputer(QString::fromStdString(b.registro.pub("h2")));
    EXPECT_EQ(
        g.conferma().value(u("titolo")).toString(),
        u("Scollegare build-01 (codice ") +
            QString::fromStdString(codiceAbbinamento(b.registro.pub("h2"))).replace(u'-', QChar(0x2011)) + u(")?"));
}

}  // namespace
}  // namespace olmavanti
