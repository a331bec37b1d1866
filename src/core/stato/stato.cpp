// Lookups, normalisation, fingerprint and export of the group state.
#include "core/stato/stato.h"

#include <sodium.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>

#include "core/stato/testi.h"

namespace olmavanti {

namespace {

// The pattern is anchored, so the whole normalised name must be 1 to 40 Unicode letters, digits,
// dots, underscores or hyphens. For example, "Team-A" is lower-cased to "team-a" and passes, while
// "a b", an empty name or a 41-character name fails. The expression is built once, as a
// function-local static, and reused on every call.
const QRegularExpression& nomeAmbitoOk() {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[\\p{L}\\p{N}._-]{1,40}")),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// An empty optional becomes JSON null, so each exported record carries the key whether or not the
// value is present.
Json opzionale(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}
Json opzionale(const std::optional<std::int64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

std::string testoDi(const Json& valore) {
    if (valore.is_string()) return valore.get_ref<const std::string&>();
    if (valore.is_null()) return {};
    // Numbers, booleans, arrays and objects become their compact JSON text, so 42 yields "42" and
    // true yields "true". Callers that must refuse structured values check for them before
    // calling.
    return valore.dump();
}

// Trimming and lower-casing run on the UTF-16 QString, so non-ASCII letters are folded as well; "
// Élan " becomes "élan".
QString normalizzato(std::string_view testo) {
    return QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size())).trimmed().toLower();
}

std::size_t lunghezzaTesto(std::string_view utf8) {
    // UTF-16 code units of valid UTF-8: one per lead byte, two for a four-byte sequence.
    std::size_t n = 0;
    // Worked case: "é" is 0xC3 0xA9, which counts 1 for the lead byte and skips the continuation
    // byte. A four-byte character starting at 0xF0 or above counts 1 for its lead plus 1 more,
    // giving 2, the size of its surrogate pair.
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;
    }
    return n;
}

std::string normEmail(std::string_view testo) {
    // The limits are measured on the normalised QString, in UTF-16 units after trimming. "  A@B "
    // becomes "a@b", which is 3 units and passes. An inner space, more than 120 units, or a text
    // with no "@" other than exactly "titolare" throws.
    const QString e = normalizzato(testo);
    if (e.size() >= 3 && e.size() <= 120 && !e.contains(QLatin1Char(' ')) &&
        (e.contains(QLatin1Char('@')) || e == QLatin1String("titolare")))
        return e.toStdString();
    throw ErroreProtocollo("email non valida");
}

std::string normEmail(const Json& valore) {
    // Objects and arrays are refused before their JSON text could be tested for "@". Null becomes
    // the empty text and fails the 3-unit minimum. Numbers and booleans are checked as their text.
    if (valore.is_structured()) throw ErroreProtocollo("email non valida");
    return normEmail(testoDi(valore));
}

std::string nomeAmbito(std::string_view testo) {
    const QString n = normalizzato(testo);
    if (nomeAmbitoOk().match(n).hasMatch()) return n.toStdString();
    throw ErroreProtocollo("nome di progetto non valido (lettere, cifre, - _ .)");
}

std::string nomeAmbito(const Json& valore) {
    // As for e-mails: null becomes the empty text and fails the 1-character minimum, and
    // structured values are refused outright.
    if (valore.is_structured()) throw ErroreProtocollo("nome di progetto non valido (lettere, cifre, - _ .)");
    return nomeAmbito(testoDi(valore));
}

std::optional<std::string> progettoDellaVoce(std::string_view voce) {
    // Only the first "/" splits. "Team/a/b" gives "team". "/x" and " /x" give nothing, because the
    // prefix is empty once trimmed.
    const auto barra = voce.find('/');
    if (barra == std::string_view::npos) return std::nullopt;
    const QString p = normalizzato(voce.substr(0, barra));
    if (p.isEmpty()) return std::nullopt;
    return p.toStdString();
}

std::string improntaVista(std::span<const std::int64_t> seq) {
    std::string testo;
    // The numbers are joined by commas with no spaces, so {1,2,3} hashes exactly "1,2,3" and an
    // empty span hashes the empty text.
    for (std::size_t i = 0; i < seq.size(); ++i) {
        if (i) testo.push_back(',');
        testo += std::to_string(seq[i]);
    }
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(testo.data()), testo.size());
    static const char* cifre = "0123456789abcdef";
    std::string out;
    // Only the first 16 of the 32 digest bytes are encoded, high nibble first, which gives 32
    // lowercase hex digits.
    for (int i = 0; i < 16; ++i) {
        out.push_back(cifre[h[i] >> 4]);
        out.push_back(cifre[h[i] & 15]);
    }
    return out;
}

// Returns the text as given, not its decoded bytes. The length check only confirms that the key
// decodes to 32 bytes.
std::string _pub32(const Json& valore) {
    if (!valore.is_string()) throw ErroreProtocollo("chiave pubblica di lunghezza sbagliata");
    const auto& t = valore.get_ref<const std::string&>();
    if (ub64u(t).size() != 32) throw ErroreProtocollo("chiave pubblica di lunghezza sbagliata");
    return t;
}

// --- Stato ---

Stato::Stato(const Protocollo& protocollo, std::optional<std::string> genesiFissata, Orologio orologio)
    : _sodio(&protocollo.sodio()), _orologio(std::move(orologio)), _genesiFissata(std::move(genesiFissata)) {}

const Persona* Stato::persona(std::optional<std::string_view> email) const {
    // No e-mail or an unknown e-mail gives null. A person whose `scade` has been reached (now >=
    // scade) counts as absent, so every rights check that goes through here lapses with them.
    if (!email) return nullptr;
    const Persona* p = _persone.trova(*email);
    if (p && p->scade && adessoStato() >= *p->scade) return nullptr;
    return p;
}

const Persona* Stato::personaDi(std::string_view pub) const {
    // Device keys are searched before computer keys. The owner found either way must still pass
    // the expiry check in `persona`.
    const Dispositivo* d = _dispositivi.trova(pub);
    if (!d) d = _host.trova(pub);
    return d ? persona(d->persona) : nullptr;
}

bool Stato::eTitolare(std::optional<std::string_view> email) const {
    const Persona* p = persona(email);
    return p && p->ruolo == "titolare";
}

std::optional<std::string> Stato::ambitoDi(std::string_view voce) const {
    return progettoDellaVoce(voce);
}

bool Stato::puoApprovare(std::optional<std::string_view> email, std::string_view voce) const {
    const Persona* p = persona(email);
    if (!p) return false;
    // An owner approves any item, even one with no project. A colleague needs the item's project
    // in `ambiti`: with {"alfa"}, "Alfa/x" is allowed, but "beta/x" and "nofolder" are not.
    if (p->ruolo == "titolare") return true;
    const auto a = ambitoDi(voce);
    if (!a) return false;
    return std::find(p->ambiti.begin(), p->ambiti.end(), *a) != p->ambiti.end();
}

bool Stato::hostPuoChiedere(std::string_view pub, std::string_view voce) const {
    const Host* h = _host.trova(pub);
    // A computer has the rights of its owning person, checked per item.
    return h && puoApprovare(h->persona, voce);
}

const Permesso* Stato::permessoValido(std::string_view id, std::optional<std::int64_t> momento) const {
    // Nothing in `_permessi` is changed when rights lapse. A removed device, an expired or
    // narrowed approver, or a computer that lost its rights each makes the permission invalid
    // here, at lookup time.
    const Permesso* p = _permessi.trova(id);
    if (!p || revocato(id)) return nullptr;
    const Dispositivo* d = _dispositivi.trova(p->chiave);
    if (!d || !puoApprovare(d->persona, p->voce)) return nullptr;
    if (p->host != "*" && !hostPuoChiedere(p->host, p->voce)) return nullptr;
    // An explicit `momento` lets `esporta` judge all permissions at one fixed instant. Otherwise
    // the state's clock is used.
    const std::int64_t ora = momento.value_or(adessoStato());
    if (p->scade && ora >= *p->scade) return nullptr;
    // Not valid before it was given: a `creato` moved forward would otherwise shrink the span the
    // limit sees while the permission already answers. A few minutes of clock skew are tolerated.
    if (static_cast<__int128>(ora) + kScartoOrologio < p->creato) return nullptr;
    // The item's limit text, when one is set, is passed to `entroLimite` together with the
    // permission's mode, expiry and creation time.
    const std::string* limite = _limiti.trova(p->voce);
    if (!entroLimite(p->modo, p->scade, p->creato, limite ? std::optional<std::string_view>(*limite) : std::nullopt))
        return nullptr;
    return p;
}

const Permesso* Stato::trovaPermesso(std::string_view voce, std::string_view host,
                                     std::optional<std::string_view> sessione,
                                     std::optional<std::string_view> token) const {
    // The cheap comparisons first: validity looks up devices, people, hosts and limits, and a
    // large ledger holds thousands of permissions for other items.
    for (const auto& [id, p] : _permessi) {
        // A permission bound to host "*" matches any computer.
        if (p.voce != voce || (p.host != "*" && p.host != host)) continue;
        const bool perToken = token && p.tipo == "token" && p.firmaPub == *token;
        const bool perSessione = sessione && p.tipo == "sessione" && p.bustaPub == *sessione;
        // A token key matches only "token" permissions and a session key only "sessione" ones.
        // When both keys are given, either may match. The first valid match in insertion order
        // wins.
        if ((perToken || perSessione) && permessoValido(id)) return &p;
    }
    return nullptr;
}

std::vector<const Permesso*> Stato::permessiAttivi() const {
    std::vector<const Permesso*> attivi;
    for (const auto& [id, p] : _permessi)
        if (permessoValido(id)) attivi.push_back(&p);
    return attivi;
}

std::size_t Stato::_titolariRegistrati() const {
    std::size_t n = 0;
    for (const auto& [email, p] : _persone)
        if (p.ruolo == "titolare") ++n;
    return n;
}

bool Stato::operator==(const Stato& o) const {
    // `_sodio` and the clock are not part of the comparison.
    return _genesiFissata == o._genesiFissata && _genesi == o._genesi && _persone == o._persone &&
           _ambiti == o._ambiti && _dispositivi == o._dispositivi && _host == o._host && _permessi == o._permessi &&
           _revocati == o._revocati && _limiti == o._limiti && _chiavi == o._chiavi;
}

Json Stato::esporta(std::int64_t momento) const {
    Json out = Json::object();
    // Each array follows its map's insertion order. Absent optional fields appear as null, while
    // "da" is left out entirely when absent.
    out["genesi"] = opzionale(_genesi);
    Json persone = Json::array();
    for (const auto& [email, p] : _persone) {
        Json r = Json::object();
        r["email"] = p.email;
        r["nome"] = opzionale(p.nome);
        r["ruolo"] = p.ruolo;
        r["ambiti"] = p.ambiti;
        r["scade"] = opzionale(p.scade);
        r["creato"] = p.creato;
        if (p.da) r["da"] = *p.da;
        persone.push_back(std::move(r));
    }
    out["persone"] = std::move(persone);
    Json ambiti = Json::array();
    for (const auto& [nome, a] : _ambiti) {
        Json r = Json::object();
        r["nome"] = a.nome;
        r["prefisso"] = a.prefisso;
        r["raccolta"] = opzionale(a.raccolta);
        r["descrizione"] = opzionale(a.descrizione);
        r["creato"] = a.creato;
        ambiti.push_back(std::move(r));
    }
    out["ambiti"] = std::move(ambiti);
    // Devices and computers share one record shape. Only devices carry "piattaforma".
    auto disp = [](const Dispositivo& d, bool conPiattaforma) {
        Json r = Json::object();
        r["pub"] = d.pub;
        r["nome"] = d.nome;
        if (conPiattaforma) r["piattaforma"] = d.piattaforma;
        r["creato"] = d.creato;
        if (d.da) r["da"] = *d.da;
        r["persona"] = d.persona;
        return r;
    };
    Json dispositivi = Json::array();
    for (const auto& [pub, d] : _dispositivi) dispositivi.push_back(disp(d, true));
    out["dispositivi"] = std::move(dispositivi);
    Json host = Json::array();
    for (const auto& [pub, h] : _host) host.push_back(disp(h, false));
    out["host"] = std::move(host);
    Json permessi = Json::array();
    for (const auto& [id, p] : _permessi) {
        Json r = Json::object();
        r["id"] = p.id;
        r["voce"] = p.voce;
        r["host"] = p.host;
        r["modo"] = p.modo;
        r["tipo"] = p.tipo;
        r["busta_pub"] = p.bustaPub;
        r["firma_pub"] = opzionale(p.firmaPub);
        r["motivo"] = opzionale(p.motivo);
        r["scade"] = opzionale(p.scade);
        r["creato"] = p.creato;
        r["campi"] = p.campi;
        r["chiave"] = p.chiave;
        // "valido" is judged at `momento` rather than at the clock, so two exports taken with the
        // same `momento` agree on validity.
        r["valido"] = permessoValido(id, momento) != nullptr;
        permessi.push_back(std::move(r));
    }
    out["permessi"] = std::move(permessi);
    out["revocati"] = _revocati;
    Json limiti = Json::object();
    // Limits are exported as an object keyed by item name, not as an array.
    for (const auto& [voce, l] : _limiti) limiti[voce] = l;
    out["limiti"] = std::move(limiti);
    return out;
}

}  // namespace olmavanti
