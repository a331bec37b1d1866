/*
 * Builds item names and notes and checks a name before it is written, with no state beyond a fixed
 * pattern. handleDi cuts the handle, the text before the first separator, and both checks work on
 * it. componiNome assembles a handle with an optional lowercased project prefix, then appends
 * place and keywords. nomeVietato rejects names by their shape, while handleInUso compares handles
 * with existing ones, ignoring case.
 */
#include "core/nomi/nomi.h"

#include <QRegularExpression>
#include <QString>

namespace olmavanti {

namespace {

const char* const kSeparatore = " \xC2\xB7 ";  // blank, middle dot, blank

// Converts by explicit length, so a view that is not NUL-terminated is read correctly.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string s(const QString& t) {
    return t.toStdString();
}
// An absent value and a blank one both become an empty string, so callers treat them alike.
QString taglia(const std::optional<std::string>& t) {
    return t ? q(*t).trimmed() : QString();
}

}  // namespace

std::string handleDi(std::string_view nome) {
    const std::size_t i = nome.find(kSeparatore);
    return std::string(i == std::string_view::npos ? nome : nome.substr(0, i));
}

std::string componiNome(const std::optional<std::string>& dove, const std::optional<std::string>& paroleChiave,
                        const std::optional<std::string>& progetto, std::string_view servizio, std::string_view tipo,
                        std::string_view uso) {
    const QString srv = q(servizio).trimmed();
    const QString k = q(tipo).trimmed();
    const QString u = q(uso).trimmed();
    QString handle;
    // For kind "env" the handle is "env", then the service unless it is empty or "env", then the
    // use: service "stripe", use "KEY" gives "env stripe KEY".
    if (k == QLatin1String("env")) {
        if (!srv.isEmpty() && srv != QLatin1String("env"))
            handle = (QStringLiteral("env ") + srv + QLatin1Char(' ') + u).trimmed();
        else
            handle = (QStringLiteral("env ") + u).trimmed();
    } else {
        // Other kinds give service, dash, kind and the use if any: "github", "token", "deploy"
        // gives "github — token deploy".
        handle = srv + QStringLiteral(" \u2014 ") + k;
        if (!u.isEmpty()) handle += QLatin1Char(' ') + u;
    }
    // Project " Olma " becomes the prefix "olma/"; place and keywords follow, each after the
    // separator, and blank ones are skipped.
    const QString p = taglia(progetto).toLower();
    if (!p.isEmpty()) handle = p + QLatin1Char('/') + handle;
    QString nome = handle;
    for (const QString& parte : {taglia(dove), taglia(paroleChiave)})
        if (!parte.isEmpty()) nome += QString::fromUtf8(kSeparatore) + parte;
    return s(nome);
}

std::string componiNote(std::string_view copie, std::string_view doveSiRuota, std::string_view aCosaServe) {
    const QString ruota = q(doveSiRuota).trimmed();
    const QString dove = q(copie).trimmed();
    // An empty rotation place reads "da scrivere" and no copies read "nessuna"; an empty purpose
    // still leaves an empty first line.
    const QStringList righe = {
        q(aCosaServe).trimmed(),
        QStringLiteral("Si ruota: ") + (ruota.isEmpty() ? QStringLiteral("da scrivere") : ruota) +
            QStringLiteral(" \u2014 poi aggiorna questa voce"),
        QStringLiteral("Copie fuori dal vault: ") + (dove.isEmpty() ? QStringLiteral("nessuna") : dove),
        QString(),
        QStringLiteral("Convenzioni: key-conventions.md"),
    };
    return s(righe.join(QLatin1Char('\n')));
}

std::optional<std::string> nomeVietato(std::string_view nome) {
    static const QRegularExpression slug(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    if (q(nome).trimmed().isEmpty()) return "il nome è vuoto";
    if (nome.find(':') != std::string_view::npos) return "«:» nel nome: le ricerche con i due punti non trovano niente";
    const std::string handle = handleDi(nome);
    const std::size_t barra = handle.find('/');
    // A prefix must be a lowercase slug with text after it and no further "/": "Olma/x" and
    // "olma/" are both rejected.
    if (barra != std::string::npos) {
        const std::string prefisso = handle.substr(0, barra);
        const std::string resto = handle.substr(barra + 1);
        if (!slug.match(q(prefisso)).hasMatch())
            return "prefisso «" + prefisso + "/» non valido: lo slug del progetto è minuscolo, senza spazi";
        if (resto.find('/') != std::string::npos) return std::string("«/» nell'handle fuori dal prefisso del progetto");
        if (q(resto).trimmed().isEmpty()) return "dopo «" + prefisso + "/» non c'è niente";
    }
    return std::nullopt;
}

std::optional<std::string> handleInUso(std::string_view nome, const std::vector<std::string>& esistenti,
                                       const std::optional<std::string>& ignora) {
    const std::string handle = handleDi(nome);
    const QString h = q(handle).toLower();
    for (const std::string& altro : esistenti) {
        // `ignora` is matched against the full stored name, not its handle.
        if (ignora && altro == *ignora) continue;
        const std::string suo = handleDi(altro);
        const QString e = q(suo).toLower();
        if (e == h) return "«" + handle + "» esiste già";
        // Containment either way clashes: "github — token" inside "github — token deploy" would
        // make searches for the shorter one ambiguous.
        if (h.contains(e) || e.contains(h))
            return "«" + handle + "» e «" + suo + "» si contengono: le ricerche diventerebbero ambigue";
    }
    return std::nullopt;
}

}  // namespace olmavanti
