// The one-line description of each action an agent may propose, in either language.
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

#include "core/motore/richieste.h"
#include "core/proto/protocollo.h"
#include "core/stato/permessi.h"
#include "core/stato/stato.h"

namespace olmavanti {

namespace {

// The text form of a member: text as it is, anything else by its kind; "" when absent.
std::string testoDi(const Json& dati, const char* campo) {
    // A member set to null reads the same as a missing one: "".
    auto it = dati.find(campo);
    if (it == dati.end() || it->is_null()) return {};
    return testoBreve(&*it);
}

std::string minuscolo(const std::string& s) {
    // Lower-casing goes through QString, so non-ASCII letters are lowered as well.
    return QString::fromStdString(s).toLower().toStdString();
}

std::string unisci(const std::vector<std::string>& parti) {
    std::string out;
    // An empty list joins to "".
    for (std::size_t i = 0; i < parti.size(); ++i) out += (i ? ", " : "") + parti[i];
    return out;
}

}  // namespace

std::string _data(std::int64_t secondi) {
    // The date is in the local time zone, as day/month/year with no leading zeros.
    const QDate d = QDateTime::fromSecsSinceEpoch(secondi).toLocalTime().date();
    return std::to_string(d.day()) + "/" + std::to_string(d.month()) + "/" + std::to_string(d.year());
}

std::string descriviAzione(const Json& azione, const Stato& stato, bool inglese) {
    // The fixed words of each description, Italian then English.
    auto w = [inglese](const char* it, const char* en) { return std::string(inglese ? en : it); };
    // An action that is not an object has an empty tipo, which reaches no branch and is returned
    // as "" at the end.
    const std::string tipo = azione.is_object() ? testoDi(azione, "tipo") : std::string();
    const Json vuoto = Json::object();
    // If "dati" is missing or not an object, an empty object stands in, so every lookup below
    // yields "".
    const Json& dati =
        azione.is_object() && azione.contains("dati") && azione["dati"].is_object() ? azione["dati"] : vuoto;
    if (tipo == "ambito+") {
        // The lower-cased name is used both for the lookup in the state and in the text shown.
        const std::string n = minuscolo(testoDi(dati, "nome"));
        // The collection's default name is what the vault will hold, in either language.
        const std::string raccolta =
            dati.contains("raccolta") && !dati["raccolta"].is_null() ? testoDi(dati, "raccolta") : "Progetto " + n;
        // A project the state already holds is described as an update; otherwise it is described
        // as new.
        return (stato.ambiti().contiene(n) ? w("Aggiorna il progetto «", "Update the project «")
                                           : w("Nuovo progetto «", "New project «")) +
               n + w("»: le voci ", "»: the items ") + n + w("/… (raccolta «", "/… (collection «") + raccolta + "»)";
    }
    if (tipo == "ambito-")
        return w("Togli il progetto «", "Remove the project «") + testoDi(dati, "nome") +
               w("»: i colleghi perdono le sue chiavi e i permessi che avevano dato",
                 "»: colleagues lose its keys and the permissions they had given");
    if (tipo == "persona+") {
        const std::string email = minuscolo(testoDi(dati, "email"));
        const bool conNome = dati.contains("nome") && !dati["nome"].is_null();
        // With a name, the person reads as "Name (email)"; without one, as the lower-cased email
        // alone.
        const std::string chi = conNome ? testoDi(dati, "nome") + " (" + email + ")" : email;
        // An owner returns early, so "ambiti" and "scade" are not shown for them.
        if (testoDi(dati, "ruolo") == "titolare")
            return w("Nuovo titolare: ", "New owner: ") + chi +
                   w(" — potrà approvare TUTTE le chiavi", " — will be able to approve ALL keys");
        std::vector<std::string> ambiti;
        // If "ambiti" is missing or not an array, the list is empty and shown as
        // "(nessuno)"/"(none)".
        if (auto a = dati.find("ambiti"); a != dati.end() && a->is_array())
            for (const Json& x : *a) ambiti.push_back(testoBreve(&x));
        std::string out = w("Collega ", "Colleague ") + chi +
                          w(": approva le chiavi dei progetti ", ": approves the keys of the projects ") +
                          (ambiti.empty() ? w("(nessuno)", "(none)") : unisci(ambiti));
        // The end date appears only when "scade" is an integer; any other type is silently left
        // out.
        if (auto s = dati.find("scade"); s != dati.end() && s->is_number_integer())
            out += w(" · fino al ", " · until ") + _data(s->get<std::int64_t>());
        // Expired people are still in the ledger's people: they count as existing.
        std::string chiave = email;
        // If normEmail throws ErroreProtocollo, the lookup falls back to the lower-cased email.
        try {
            chiave = normEmail(email);
        } catch (const ErroreProtocollo&) {
        }
        const Persona* gia = stato.persone().trova(chiave);
        // A known person shows their current projects; an unknown one is marked as a new
        // colleague.
        out += " (" + (gia ? w("oggi: ", "today: ") + unisci(gia->ambiti) : w("nuovo collega", "new colleague")) + ")";
        return out;
    }
    if (tipo == "persona-")
        return w("Togli ", "Remove ") + testoDi(dati, "email") +
               w(" dal gruppo: i suoi dispositivi, i suoi computer e i permessi che ha dato non valgono più",
                 " from the group: their devices, their computers and the permissions they gave no longer count");
    if (tipo == "limite")
        return w("Limite per «", "Limit for «") + testoDi(dati, "voce") +
               "»: " + limiteInParole(testoDi(dati, "massimo"), inglese);
    // An unknown kind is described by its raw tipo.
    return tipo;
}

}  // namespace olmavanti
