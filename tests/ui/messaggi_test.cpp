// Every message that the core, the application state, the platform layer and the relay can put
// in front of a person is read in English when English is chosen. The messages are collected from
// the sources themselves, so a new one without its English fails here rather than on screen.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/messaggi.h"
#include "ui/errori.h"
#include "ui/stringhe.h"

namespace olmavanti {
namespace {

using ui::u;

// Where a message is written in the sources: thrown, refused by the ledger's rules or the relay,
// put into the error shown to a person, or returned by a check whose answer is shown as it is.
struct Tipo {
    QRegularExpression inizio;
    bool aperta;  // the expression runs to the bracket the match opened, else to the next ';'
};

const std::vector<Tipo>& tipiDelNucleo() {
    static const std::vector<Tipo> t{
        {QRegularExpression(u(R"(\bthrow\s+[\w:]+\s*[({])")), true},
        {QRegularExpression(u(R"(\brifiuta\s*\()")), true},
        {QRegularExpression(u(R"(\berrore\s*=(?!=))")), false},
    };
    return t;
}

const std::vector<Tipo>& tipiDelPostino() {
    static const std::vector<Tipo> t{
        {QRegularExpression(u(R"(\bRifiuto\s*\{)")), true},
        {QRegularExpression(u(R"(\brispostaErrore\s*\()")), true},
        {QRegularExpression(u(R"(\["errore"\]\s*=(?!=))")), false},
    };
    return t;
}

const Tipo& tipoRitorno() {
    static const Tipo t{QRegularExpression(u(R"(\breturn\b)")), false};
    return t;
}

// The text of the expression that starts at `da`, string and character literals skipped whole.
QString espressione(const QString& s, qsizetype da, bool aperta) {
    int profondita = aperta ? 1 : 0;
    for (qsizetype i = da; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            for (++i; i < s.size() && s[i] != c; ++i)
                if (s[i] == u'\\') ++i;
        } else if (c == u'(' || c == u'{' || c == u'[') {
            ++profondita;
        } else if (c == u')' || c == u'}' || c == u']') {
            if (--profondita == 0 && aperta) return s.mid(da, i - da);
        } else if (c == u';' && profondita == 0) {
            return s.mid(da, i - da);
        }
    }
    return s.mid(da);
}

QString senzaEscape(const QString& t) {
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'\\' && i + 1 < t.size()) {
            ++i;
            out += t[i] == u'n' ? QChar(u'\n') : t[i];
        } else {
            out += t[i];
        }
    }
    return out;
}

struct Messaggio {
    QString testo;              // the literal parts, a value where one goes shown as "…"
    QRegularExpression schema;  // the same, a value matching anything
};

struct Pezzo {
    QString prima;  // the code before the literal
    QString letterale;
};

// The string literals of an expression, each with the code before it; character literals are
// dropped so that a quote character cannot open a string.
std::pair<std::vector<Pezzo>, QString> pezzi(const QString& e) {
    std::vector<Pezzo> out;
    QString prima;
    for (qsizetype i = 0; i < e.size();) {
        const QChar c = e[i];
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < e.size() && e[j] != c) j += e[j] == u'\\' ? 2 : 1;
            if (c == u'"')
                out.push_back({std::exchange(prima, QString()), e.mid(i + 1, j - i - 1)});
            else
                prima += u' ';
            i = j + 1;
            continue;
        }
        prima += c;
        ++i;
    }
    return {out, prima};
}

// The message an expression builds: its string literals, with a value wherever something else
// (a variable, a call, a number) comes between two of them. A literal handed to another function
// (`value_or("null")`) is a value too.
Messaggio messaggioDi(const QString& e) {
    static const QRegularExpression involucri(
        u(R"(std::string_view|std::string|QStringLiteral|QString::fromUtf8|fromUtf8|QString|QLatin1String|)"
          R"((?:QHttpServerResponder::StatusCode|Codice)::\w+)"));
    static const QRegularExpression chiamata(u(R"((\w+)\s*\(\s*$)"));
    static const QRegularExpression codice(u(R"([\w'])"));
    QString testo;
    QString schema;
    bool valore = false;
    auto unValore = [&] {
        if (valore) return;
        valore = true;
        testo += u("…");
        schema += u(".*");
    };
    auto [letterali, resto] = pezzi(e);
    for (Pezzo& p : letterali) {
        const QRegularExpressionMatch c = chiamata.match(p.prima);
        const bool argomento = c.hasMatch() && !involucri.match(c.captured(1)).hasMatch();
        p.prima.remove(involucri);
        if (codice.match(p.prima).hasMatch() || argomento) unValore();
        if (argomento) continue;
        const QString pezzo = senzaEscape(p.letterale);
        testo += pezzo;
        schema += QRegularExpression::escape(pezzo);
        valore = false;
    }
    resto.remove(involucri);
    if (codice.match(resto).hasMatch()) unValore();
    return {testo, QRegularExpression(u("^") + schema + u("$"), QRegularExpression::DotMatchesEverythingOption)};
}

// A row of the table, its values matching anything.
QRegularExpression schemaDi(const QString& forma) {
    static const QRegularExpression segnaposto(u(R"(\\%[0-9])"));
    QString s = QRegularExpression::escape(forma);
    s.replace(segnaposto, u(".*"));
    return QRegularExpression(u("^") + s + u("$"), QRegularExpression::DotMatchesEverythingOption);
}

struct Trovato {
    QString dove;
    Messaggio messaggio;
};

std::vector<Trovato> messaggiIn(const QString& cartella, const std::vector<Tipo>& tipi, const QStringList& saltati) {
    std::vector<Trovato> out;
    static const QRegularExpression commento(u(R"(^[ \t]*//.*$)"), QRegularExpression::MultilineOption);
    static const QRegularExpression frase(u(R"(\p{L}.* |.* \p{L})"));
    for (QDirIterator it(cartella, {u("*.cpp"), u("*.h")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString percorso = it.next();
        if (saltati.contains(QFileInfo(percorso).fileName())) continue;
        QFile f(percorso);
        if (!f.open(QIODevice::ReadOnly)) continue;
        QString s = QString::fromUtf8(f.readAll());
        s.replace(commento, QString());
        std::vector<Tipo> qui = tipi;
        // These answer with the message itself rather than throwing it.
        if (percorso.contains(u("/nomi/")) || percorso.endsWith(u("installa_aggiornamento.cpp")))
            qui.push_back(tipoRitorno());
        for (const Tipo& t : qui)
            for (auto m = t.inizio.globalMatch(s); m.hasNext();) {
                const QRegularExpressionMatch x = m.next();
                Messaggio msg = messaggioDi(espressione(s, x.capturedEnd(), t.aperta));
                // A code or a bare value is no sentence for a person; a script is no message.
                if (!frase.match(msg.testo).hasMatch() || msg.testo.contains(u'$')) continue;
                const int riga = int(s.left(x.capturedStart()).count(u'\n')) + 1;
                out.push_back({percorso.mid(cartella.size() + 1) + u(":") + QString::number(riga), std::move(msg)});
            }
    }
    return out;
}

TEST(Messaggi, OgniMessaggioScrittoNeiSorgentiHaLaSuaForma) {
    QStringList forme;
    for (const FormaMessaggio& m : tuttiIMessaggi()) forme << QString::fromUtf8(m.it);
    // A refused login is said by the unlock dialog's own words.
    forme << u("accesso negato: %1");
    std::vector<QRegularExpression> schemi;
    for (const QString& f : forme) schemi.push_back(schemaDi(f));

    const QString radice = u(OLMAVANTI_RADICE);
    std::vector<Trovato> trovati;
    for (const char* cartella : {"/src/core", "/src/app", "/src/piattaforma"})
        for (Trovato& t : messaggiIn(radice + QString::fromLatin1(cartella), tipiDelNucleo(), {u("main.cpp")}))
            trovati.push_back(std::move(t));
    // The relay's answers to the devices; its console and start-up messages are its operator's.
    for (Trovato& t : messaggiIn(radice + u("/tools/postino"), tipiDelPostino(),
                                 {u("main.cpp"), u("archivio.cpp"), u("sportello.cpp")}))
        trovati.push_back(std::move(t));
    ASSERT_GT(trovati.size(), 200u);

    for (const Trovato& t : trovati) {
        // Either side may hold a value where the other has words: a literal the code appends
        // from a variable, or a word the code writes where the table has a value.
        bool trovata = false;
        for (qsizetype i = 0; i < forme.size() && !trovata; ++i)
            trovata =
                t.messaggio.schema.match(forme[i]).hasMatch() || schemi[size_t(i)].match(t.messaggio.testo).hasMatch();
        EXPECT_TRUE(trovata) << t.dove.toStdString() << ": no English for «" << t.messaggio.testo.toStdString() << "»";
    }
}

// Messages built in pieces across helpers (the field and what it must be), said whole: nothing of
// the Italian is left in the English, values from the protocol aside.
TEST(Messaggi, MessaggiCompostiInInglese) {
    struct Caso {
        const char* it;
        const char* en;
    };
    for (const Caso& c : {
             Caso{"proposta non valida: «busta» deve essere un oggetto", "invalid proposal: «busta» must be an object"},
             Caso{"proposta non valida: «titolo» deve essere un testo o assente",
                  "invalid proposal: «titolo» must be a text or absent"},
             Caso{"richiesta non valida: «campi» deve essere una lista di testi",
                  "invalid request: «campi» must be a list of texts"},
             Caso{"voce del registro malformata: \"tipo\" deve essere testo",
                  "malformed ledger entry: \"tipo\" must be text"},
             Caso{"tipo sbagliato nel manifest: \"lunghezza\" non è un numero intero",
                  "wrong type in the manifest: \"lunghezza\" is not a whole number"},
             Caso{"postino 400: deposito non valida: manca «voce»", "relay 400: invalid deposit: «voce» missing"},
             Caso{"postino 404: non trovato", "relay 404: not found"},
             Caso{"postino 429: troppe richieste: riprova tra 3 secondi",
                  "relay 429: too many requests: try again in 3 seconds"},
             Caso{"vault: raccolta «Progetto web» non trovata nel vault",
                  "vault: collection «Progetto web» not found in the vault"},
             Caso{"prefisso «Web/» non valido: lo slug del progetto è minuscolo, senza spazi",
                  "invalid prefix «Web/»: the project's slug is lower case, without spaces"},
             Caso{"«web/stripe» e «web/stripe-live» si contengono: le ricerche diventerebbero ambigue",
                  "«web/stripe» and «web/stripe-live» contain each other: searches would become ambiguous"},
         })
        EXPECT_EQ(erroreInParole(u(c.it), u("en")), u(c.en)) << c.it;
}

// A relay's text is read again inside the message that carries it: one made of nothing but
// prefixes must not take the window down with it, nor hold it for long.
TEST(Messaggi, UnMessaggioAnnidatoSenzaFineDalPostino) {
    QString ostile = u("postino 503: ");
    for (int i = 0; i < 200000; ++i) ostile += u("postino: ");
    ostile += u("vault bloccato");
    QElapsedTimer t;
    t.start();
    const QString detto = erroreInParole(ostile, u("en"));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(detto.startsWith(u("relay 503: relay: relay: "))) << detto.left(80).toStdString();
    // Beyond a few levels the rest stays as it came, whole.
    EXPECT_TRUE(detto.endsWith(u("postino: vault bloccato")));
    EXPECT_EQ(messaggioInParole(u("postino: postino: vault bloccato"), u("en")), u("relay: relay: vault locked"));
}

}  // namespace
}  // namespace olmavanti
