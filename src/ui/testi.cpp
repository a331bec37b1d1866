/*
 * Implements the two text tables behind T: TIt and TEn return fixed literals for the request card,
 * and T::per picks one by language code. linguaInForza delegates to linguaAppPer, so the screens
 * apply the same language rule. Counted texts choose singular or plural by comparing the number
 * with 1.
 */
#include "ui/testi.h"

#include <QLocale>

#include "app/testi_app.h"
#include "ui/stringhe.h"

namespace olmavanti {

using ui::u;

// Each table is a function-local static, built once on first use and valid for the rest of the
// program. Only exactly "it" gives Italian; "IT" or "it_IT" give English.
const T& T::per(const QString& lingua) {
    static const TIt it;
    static const TEn en;
    if (lingua == QStringLiteral("it")) return it;
    return en;
}

QString linguaInForza(const std::optional<QString>& configurata, const QString& sistema) {
    // The notifications and the tray follow the same rule.
    return linguaAppPer(configurata, sistema);
}

// Italian.
QString TIt::titoloApp() const {
    return u("Olmavanti");
}
QString TIt::titoloRichiesta() const {
    return u("Richiesta di una chiave");
}
QString TIt::elencoNomi() const {
    return u("Elenco dei nomi delle voci");
}
// The host is appended as given, with no escaping.
QString TIt::chiestaDa(const QString& host) const {
    return u("chiesta da Claude su ") + host;
}
// Starts with " · " so that it can follow the computer's name directly.
QString TIt::nomePostino(const QString& nome) const {
    return u(" · il postino lo chiama «") + nome + u("»");
}
QString TIt::progetto(const QString& progetto) const {
    return u("progetto ") + progetto;
}
QString TIt::motivo() const {
    return u("Motivo");
}
QString TIt::sessione() const {
    return u("Sessione");
}
QString TIt::campi() const {
    return u("Campi");
}
QString TIt::tokenDimostrato() const {
    return u("la richiesta dimostra di conoscere un token");
}
QString TIt::scadeFra() const {
    return u("Scade fra");
}
QString TIt::scaduta() const {
    return u("scaduta");
}
// Only 1 takes the singular, so 0 gives "0 voci". For example, soloNomi(1) begins "Solo i nomi: 1
// voce".
QString TIt::soloNomi(int voci) const {
    return u("Solo i nomi: ") + QString::number(voci) + (voci == 1 ? u(" voce") : u(" voci")) +
           u(", con i nomi dei loro campi e il dominio. Nessuna password né altro valore.");
}
QString TIt::soloNomiPerche() const {
    return u(
        "Serve all'agente per sapere quale voce chiedere. Conviene dare un permesso lungo con token: le ricerche "
        "dopo non ti disturbano, e lo revochi quando vuoi.");
}
QString TIt::primaVolta() const {
    return u("Prima volta: a cosa serve questa chiave");
}
QString TIt::aCosaServe() const {
    return u("A cosa serve questa chiave");
}
QString TIt::soloRifiutare() const {
    return u("Si può solo rifiutare.");
}
QString TIt::limiteVoce() const {
    return u("Limite della voce");
}
QString TIt::unaVolta() const {
    return u("Una volta");
}
QString TIt::oppurePermesso() const {
    return u("Oppure un permesso");
}
QString TIt::questaSessione() const {
    return u("Questa sessione");
}
QString TIt::conToken() const {
    return u("Con token");
}
QString TIt::spiegaSessione() const {
    return u("Solo questa sessione di Claude la riceve, senza chiederti di nuovo, finché il permesso vale.");
}
QString TIt::spiegaToken() const {
    return u(
        "Nasce un token che resta all'agente: chi lo conosce (anche un'altra sessione o uno script) la riceve "
        "senza chiederti, finché il permesso vale o finché non lo revochi.");
}
// The duration always comes before the type, joined by " · ".
QString TIt::approva(const QString& durata, const QString& tipo) const {
    return u("Approva: ") + durata + u(" · ") + tipo;
}
// A denial wins over unaVolta, which only matters for an approval.
QString TIt::fatto(bool rifiutata, bool unaVolta) const {
    if (rifiutata) return u("Richiesta rifiutata.");
    return unaVolta ? u("Approvata una volta: la chiave è partita.") : u("Permesso dato: la chiave è partita.");
}

QString TIt::rifiuta() const {
    return u("Rifiuta");
}
QString TIt::sempre() const {
    return u("sempre");
}
QString TIt::unOra() const {
    return u("1 ora");
}
QString TIt::quattroOre() const {
    return u("4 ore");
}
QString TIt::unGiorno() const {
    return u("1 giorno");
}
// giorni(1) gives "1 giorno" and giorni(30) gives "30 giorni".
QString TIt::giorni(int n) const {
    return QString::number(n) + (n == 1 ? u(" giorno") : u(" giorni"));
}
QString TIt::tuttiICampi(int n) const {
    return u("tutti i campi personalizzati (") + QString::number(n) + u(")");
}
// A separator with its own leading semicolon and trailing space, for the caller to place between
// parts.
QString TIt::eAncora() const {
    return u("; e ");
}

// English.
QString TEn::titoloApp() const {
    // The English application title is a different name, not a translation of the Italian one.
    return u("Brightwade");
}
QString TEn::titoloRichiesta() const {
    return u("Key request");
}
QString TEn::elencoNomi() const {
    return u("List of item names");
}
QString TEn::chiestaDa(const QString& host) const {
    return u("requested by Claude on ") + host;
}
QString TEn::nomePostino(const QString& nome) const {
    return u(" · the relay calls it «") + nome + u("»");
}
QString TEn::progetto(const QString& progetto) const {
    return u("project ") + progetto;
}
QString TEn::motivo() const {
    return u("Reason");
}
QString TEn::sessione() const {
    return u("Session");
}
QString TEn::campi() const {
    return u("Fields");
}
QString TEn::tokenDimostrato() const {
    return u("the request proves it knows a token");
}
QString TEn::scadeFra() const {
    return u("Expires in");
}
QString TEn::scaduta() const {
    return u("expired");
}
// The same plural rule: 0 gives "0 items".
QString TEn::soloNomi(int voci) const {
    return u("Names only: ") + QString::number(voci) + (voci == 1 ? u(" item") : u(" items")) +
           u(", with their field names and domain. No passwords and no other values.");
}
QString TEn::soloNomiPerche() const {
    return u(
        "The agent needs this to know which item to ask for. A long token permission is worth it: later "
        "searches won't bother you, and you can revoke it whenever you like.");
}
QString TEn::primaVolta() const {
    return u("First time: what this key is for");
}
QString TEn::aCosaServe() const {
    return u("What this key is for");
}
QString TEn::soloRifiutare() const {
    return u("You can only deny it.");
}
QString TEn::limiteVoce() const {
    return u("Limit for this item");
}
QString TEn::unaVolta() const {
    return u("Once");
}
QString TEn::oppurePermesso() const {
    return u("Or grant a permission");
}
QString TEn::questaSessione() const {
    return u("This session");
}
QString TEn::conToken() const {
    return u("With a token");
}
QString TEn::spiegaSessione() const {
    return u("Only this Claude session gets it, without asking you again, for as long as the permission lasts.");
}
QString TEn::spiegaToken() const {
    return u(
        "A token is created and stays with the agent: whoever knows it (another session, or a script) gets the "
        "key without asking you, until the permission expires or you revoke it.");
}
QString TEn::approva(const QString& durata, const QString& tipo) const {
    return u("Approve: ") + durata + u(" · ") + tipo;
}
// As in Italian, the denial text takes precedence.
QString TEn::fatto(bool rifiutata, bool unaVolta) const {
    if (rifiutata) return u("Request denied.");
    return unaVolta ? u("Approved once: the key is on its way.") : u("Permission granted: the key is on its way.");
}

QString TEn::rifiuta() const {
    return u("Deny");
}
QString TEn::sempre() const {
    return u("always");
}
QString TEn::unOra() const {
    return u("1 hour");
}
QString TEn::quattroOre() const {
    return u("4 hours");
}
QString TEn::unGiorno() const {
    return u("1 day");
}
// giorni(1) gives "1 day" and any other n gives "n days".
QString TEn::giorni(int n) const {
    return QString::number(n) + (n == 1 ? u(" day") : u(" days"));
}
QString TEn::tuttiICampi(int n) const {
    return u("all custom fields (") + QString::number(n) + u(")");
}
QString TEn::eAncora() const {
    return u("; and ");
}

}  // namespace olmavanti
