// The vault session: login, refresh, and every HTTP call to the vault server.
#include "core/vault/vault.h"

#include <sodium.h>
#include <QCoro/QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/proto/limite_risposta.h"
#include "core/proto/protocollo.h"
#include "core/vault/fuori_thread.h"
#include "core/vault/interno.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logVault, "olmavanti.vault")

namespace {

// application/x-www-form-urlencoded, UTF-8, fields in the order given.
std::string modulo(const std::vector<std::pair<std::string, std::string>>& campi) {
    // Letters, digits and "-._*" pass unchanged and a space becomes '+'. Every other byte becomes
    // %XX in uppercase hex, so the name "a b&c" encodes as "a+b%26c". Pairs are joined by '&'.
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const auto& [nome, valore] : campi) {
        if (!out.empty()) out += '&';
        for (const std::string* s : {&nome, &valore}) {
            for (unsigned char c : *s) {
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '*') {
                    out += static_cast<char>(c);
                } else if (c == ' ') {
                    out += '+';
                } else {
                    out += '%';
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            // The '=' is written only after the name, never after the value.
            if (s == &nome) out += '=';
        }
    }
    return out;
}

// A member read as text: present and a string, else nothing.
std::optional<std::string> testo(const Json& oggetto, const char* chiave) {
    // A member holding a number, null or object counts as absent.
    auto it = oggetto.find(chiave);
    if (it == oggetto.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The longest access-token life accepted: a year.
constexpr double kDurataMassima = 365.0 * 86400;

// `expires_in` (exact key); absent means 3600.
std::int64_t durata(const Json& oggetto) {
    // Null counts as absent. A non-number throws. A fractional value is truncated, so 3600.9
    // becomes 3600.
    auto it = oggetto.find("expires_in");
    if (it == oggetto.end() || it->is_null()) return 3600;
    if (!it->is_number()) throw ErroreVault("risposta del vault incompleta: expires_in non è un numero");
    // Checked as a double first: converting one outside the integer range is undefined.
    const double secondi = it->get<double>();
    // Written as a negated range test, it also rejects NaN, because every comparison with NaN is
    // false.
    if (!(secondi >= 0 && secondi <= kDurataMassima))
        throw ErroreVault("risposta del vault non valida: expires_in fuori intervallo");
    return static_cast<std::int64_t>(secondi);
}

// Wipes a text on every way out of its scope, an exception included.
struct CancellaTesto {
    // Holds a reference, so the string must outlive this guard.
    std::string& testo;
    ~CancellaTesto() { sodium_memzero(testo.data(), testo.size()); }
};

std::string testoDi(const Json& v) {
    return testoBreve(&v);
}

}  // namespace

Vault::Vault(std::string deviceIdentifier_, std::string deviceName_, std::string base_)
    : base(std::move(base_)),
      client(std::make_unique<QNetworkAccessManager>()),
      deviceName(std::move(deviceName_)),
      deviceIdentifier(std::move(deviceIdentifier_)) {
    Sodio::contesto();  // keys live in libsodium's guarded memory
}

Vault::~Vault() = default;

// ---- answers ----

const Json* Vault::_k(const Json& oggetto, std::string_view chiave) {
    // Tries the exact key, then the key with its first letter uppercased, then the key fully
    // lowercased. For example, "kdfIterations" tries "kdfIterations", "KdfIterations" and
    // "kdfiterations". A null member counts as missing, as does any non-object input.
    if (!oggetto.is_object() || chiave.empty()) return nullptr;
    auto cerca = [&](const std::string& k) -> const Json* {
        auto it = oggetto.find(k);
        return it == oggetto.end() || it->is_null() ? nullptr : &*it;
    };
    std::string k(chiave);
    if (const Json* v = cerca(k)) return v;
    std::string maiuscola = k;
    maiuscola[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(maiuscola[0])));
    if (const Json* v = cerca(maiuscola)) return v;
    std::string minuscola = k;
    for (char& c : minuscola) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return cerca(minuscola);
}

// An empty body parses as {}. A valid JSON value that is not an object, such as an array, is
// wrapped under "dati", so callers can always look members up. A parse failure becomes an
// ErroreVault carrying the HTTP status.
Json Vault::_json(const RispostaHttp& risposta) {
    Json v;
    try {
        v = analizzaJson(risposta.corpo.empty() ? std::string_view("{}") : std::string_view(risposta.corpo));
    } catch (const Json::exception&) {
        throw ErroreVault("risposta non JSON dal vault (" + std::to_string(risposta.stato) + ")");
    }
    if (v.is_object()) return v;
    Json avvolto = Json::object();
    avvolto["dati"] = std::move(v);
    return avvolto;
}

// ---- HTTP ----

QCoro::Task<RispostaHttp> Vault::_invia(std::string metodo, std::string percorso, std::string tipo, std::string corpo,
                                        bool autorizzata) {
    // The base address is checked before every request, and a refusal text becomes the thrown
    // error.
    if (auto no = rifiutoIndirizzo(base, "del vault")) throw ErroreVault(*no);
    QNetworkRequest richiesta(QUrl(QString::fromStdString(base + percorso)));
    // Today's servers refuse clients that do not say who they are.
    richiesta.setRawHeader("Bitwarden-Client-Name", QByteArray::fromStdString(clientId));
    richiesta.setRawHeader("Bitwarden-Client-Version", OLMAVANTI_VERSIONE);
    richiesta.setRawHeader("Device-Type", QByteArray::fromStdString(deviceType));
    richiesta.setRawHeader("Accept", "application/json");
    if (!tipo.empty()) richiesta.setRawHeader("Content-Type", QByteArray::fromStdString(tipo));
    // Reads the access token straight from the credentials. Authorised callers check that
    // credentials exist before calling.
    if (autorizzata)
        richiesta.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + credenziali->accessToken));
    richiesta.setTransferTimeout(attesaMs);
    const QByteArray dati = QByteArray::fromStdString(corpo);
    QNetworkReply* r = nullptr;
    if (metodo == "GET")
        r = client->get(richiesta);
    else if (metodo == "POST")
        r = client->post(richiesta, dati);
    else if (metodo == "PUT")
        r = client->put(richiesta, dati);
    else
        throw std::logic_error("metodo HTTP non previsto: " + metodo);
    // Schedules deletion of the reply on every way out, including the throws after the await.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guardia(r, [](QNetworkReply* x) { x->deleteLater(); });
    const auto troppo = limitaRisposta(r, rispostaMassima);
    co_await r;
    // The size flag is read only after the reply has finished.
    if (*troppo)
        throw ErroreVault("risposta del vault troppo grande (oltre " + std::to_string(rispostaMassima) + " byte)");
    const QVariant stato = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no HTTP answer arrived, such as on a network failure or timeout. Any
    // status that did arrive, error codes included, is returned for the caller to judge.
    if (!stato.isValid()) {
        throw ErroreVault("vault non raggiungibile (" + base + "): " + r->errorString().toStdString());
    }
    const QByteArray letto = r->readAll();
    co_return RispostaHttp{stato.toInt(), letto.toStdString()};
}

// ---- session ----

QCoro::Task<Credenziali> Vault::accedi(std::string email, std::string password, std::optional<std::string> codice,
                                       std::optional<std::string> ricordato) {
    // The guard wipes the password on every exit, including exceptions thrown before the explicit
    // wipe below.
    const CancellaTesto cancellaPassword{password};
    // 1-3. The account's key derivation.
    Json prelogin = Json::object();
    prelogin["email"] = email;
    // Every argument of an awaited call is a named local: g++ 12 may destroy temporaries of a
    // co_await expression twice.
    std::string metodo = "POST", percorso = "/identity/accounts/prelogin", tipo = "application/json",
                corpoPrelogin = prelogin.dump();
    const RispostaHttp rPre = co_await _invia(metodo, percorso, tipo, corpoPrelogin, false);
    const Json info = _json(rPre);
    // An absent kdf or the number 0 is accepted. Any other value, including a string, is refused.
    if (const Json* kdf = _k(info, "kdf"); kdf && !(kdf->is_number() && kdf->get<double>() == 0))
        throw ErroreVault("il vault usa Argon2: non ancora gestito da questa app");
    // Used when the prelogin answer gives no iteration count.
    int iterazioni = 600000;
    if (const Json* it = _k(info, "kdfIterations")) {
        // Only integers from 1 to 100000000 are considered, and values below the minimum are
        // refused after that.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 100000000)
            throw ErroreVault("numero di iterazioni del vault non valido");
        // The prelogin answer is not authenticated: a low count would expose the hash sent below
        // to an offline guess of the master password.
        if (it->get<std::int64_t>() < kIterazioniMinime)
            throw ErroreVault("il vault chiede solo " + std::to_string(it->get<std::int64_t>()) +
                              " iterazioni PBKDF2 (ne servono almeno " + std::to_string(kIterazioniMinime) +
                              "): accesso rifiutato");
        iterazioni = static_cast<int>(it->get<std::int64_t>());
    }
    // 4. Master key (off the event loop) and the hash the server checks.
    const Chiave64 chiaveMaster = co_await masterKey(password, email, iterazioni);
    const std::string hash = masterPasswordHash(*chiaveMaster, password);
    // Wiped as soon as the hash exists, since nothing after this point needs the password.
    sodium_memzero(password.data(), password.size());
    // 5. The token request.
    std::vector<std::pair<std::string, std::string>> campi;
    campi.emplace_back("grant_type", "password");
    campi.emplace_back("username", email);
    campi.emplace_back("password", hash);
    campi.emplace_back("scope", "api offline_access");
    campi.emplace_back("client_id", clientId);
    campi.emplace_back("deviceType", deviceType);
    campi.emplace_back("deviceIdentifier", deviceIdentifier);
    campi.emplace_back("deviceName", deviceName);
    // A fresh code takes precedence: it is sent as provider 0 and asks the server to remember this
    // device. Without one, a remembered token is sent as provider 5.
    if (codice) {
        campi.emplace_back("twoFactorToken", *codice);
        campi.emplace_back("twoFactorProvider", "0");
        campi.emplace_back("twoFactorRemember", "1");
    } else if (ricordato) {
        campi.emplace_back("twoFactorToken", *ricordato);
        campi.emplace_back("twoFactorProvider", "5");
    }
    percorso = "/identity/connect/token";
    tipo = "application/x-www-form-urlencoded";
    const std::string corpoToken = modulo(campi);
    const RispostaHttp r = co_await _invia(metodo, percorso, tipo, corpoToken, false);
    const Json risposta = _json(r);
    // A non-200 answer that lists twoFactorProviders means a second factor is required. Otherwise
    // the reason is error_description, then message, and failing both the status number.
    if (r.stato != 200) {
        const Json* fattori = _k(risposta, "twoFactorProviders");
        if (fattori && fattori->is_array()) throw Serve2FA();
        std::string motivo = std::to_string(r.stato);
        for (const char* k : {"error_description", "message"}) {
            auto it = risposta.find(k);
            if (it != risposta.end() && !it->is_null()) {
                motivo = testoDi(*it);
                break;
            }
        }
        throw ErroreVault("accesso negato: " + motivo);
    }
    // 6. The user key under the stretched master key, then the tokens.
    const Json* chiaveCifrata = _k(risposta, "key");
    const auto accesso = testo(risposta, "access_token");
    const auto refresh = testo(risposta, "refresh_token");
    // Both tokens and a string key are required before any decryption is attempted.
    if (!chiaveCifrata || !chiaveCifrata->is_string() || !accesso || !refresh)
        throw ErroreVault("risposta del vault incompleta: mancano la chiave o i token");
    const std::int64_t scade = durata(risposta);
    const Segreto allungata = stretch(*chiaveMaster);
    Segreto chiaveUtente = dec2Segreto(chiaveCifrata->get_ref<const std::string&>(), allungata.vista());
    // A user key of any length other than 64 bytes is rejected.
    if (chiaveUtente.size() != 64) throw ErroreVault("chiave del vault di lunghezza inattesa");
    std::optional<std::string> ricorda = ricordato;
    // A token the server returns replaces the remembered one, so the caller can store the newer
    // value.
    if (const Json* t = _k(risposta, "twoFactorToken"); t && t->is_string()) ricorda = t->get<std::string>();
    Credenziali c;
    c.accessToken = *accesso;
    c.refresh = *refresh;
    // Expiry is set 60 s early. For example, expires_in 3600 received at time 1000 gives 4540.
    c.scadenza = adesso() + scade - 60;
    c.chiave = std::make_shared<const Segreto>(std::move(chiaveUtente));
    c.ricorda = ricorda;
    // The session is stored before returning, so authorised calls can use it at once.
    credenziali = c;
    co_return c;
}

QCoro::Task<void> Vault::rinnova() {
    if (!credenziali) throw ErroreVault("vault non sbloccato");
    // Copies the current credentials so that, after the await, the key pointer can show whether
    // the session changed.
    const Credenziali vecchie = *credenziali;
    // (named locals: g++ 12 mishandles temporaries inside co_await expressions)
    std::vector<std::pair<std::string, std::string>> campi;
    campi.emplace_back("grant_type", "refresh_token");
    campi.emplace_back("client_id", clientId);
    campi.emplace_back("refresh_token", vecchie.refresh);
    const std::string corpo = modulo(campi), metodo = "POST", percorso = "/identity/connect/token",
                      tipo = "application/x-www-form-urlencoded";
    const RispostaHttp r = co_await _invia(metodo, percorso, tipo, corpo, false);
    // The status is checked before parsing, so any non-200 answer asks for the master password
    // again.
    if (r.stato != 200) throw ErroreVault("rinnovo del token rifiutato: serve di nuovo la master password");
    const Json risposta = _json(r);
    const auto accesso = testo(risposta, "access_token");
    if (!accesso) throw ErroreVault("risposta del vault incompleta: manca access_token");
    const std::int64_t scade = durata(risposta);
    // A lock (or another refresh) while the answer travelled wins: nothing to replace then.
    if (!credenziali || credenziali->chiave != vecchie.chiave) throw ErroreVault("vault non sbloccato");
    Credenziali nuove;
    nuove.accessToken = *accesso;
    // The server may omit a new refresh token, and then the old one is kept.
    nuove.refresh = testo(risposta, "refresh_token").value_or(vecchie.refresh);
    nuove.scadenza = adesso() + scade - 60;
    nuove.chiave = vecchie.chiave;
    nuove.ricorda = vecchie.ricorda;
    const bool ruotato = nuove.refresh != vecchie.refresh;
    credenziali = std::move(nuove);
    // A server that rotates its refresh tokens has just made the stored one useless.
    if (ruotato && rinnovoCambiato) rinnovoCambiato();
}

QCoro::Task<void> Vault::_scadenza() {
    if (!credenziali) throw ErroreVault("vault non sbloccato");
    // Refreshes only once the locally computed expiry, already 60 s early, has passed.
    if (adesso() >= credenziali->scadenza) co_await rinnova();
}

// ---- authorised calls ----

QCoro::Task<std::vector<Voce>> Vault::sincronizza() {
    if (!credenziali) throw ErroreVault("vault non sbloccato");
    co_await _scadenza();
    const std::string metodo = "GET", percorso = "/api/sync?excludeDomains=true", vuoto;
    RispostaHttp r = co_await _invia(metodo, percorso, vuoto, vuoto, true);
    if (r.stato != 200) throw ErroreVault("sincronizzazione non riuscita (" + std::to_string(r.stato) + ")");
    // Checked again because the session may have been locked during the request.
    if (!credenziali) throw ErroreVault("vault non sbloccato");
    const Chiave64 chiave = credenziali->chiave;
    // Parsing and decrypting thousands of items: off the event loop's thread.
    struct Esito {
        ChiaviOrganizzazioni chiavi;
        NomiRaccolte nomi;
        bool mappe = false;
        std::vector<Voce> voci;
        std::exception_ptr errore;
    };
    // Moves the response into a shared pointer, so copies of the work lambda share one body.
    auto corpo = std::make_shared<RispostaHttp>(std::move(r));
    // Errors are kept in the result instead of escaping. The maps can already have been replaced
    // before item decryption fails, and they must still be applied.
    auto lavoro = [corpo, chiave] {
        Esito e;
        try {
            const Json risposta = _json(*corpo);
            e.voci = _decifraSync(risposta, chiave, e.chiavi, e.nomi, e.mappe);
        } catch (...) {
            e.errore = std::current_exception();
        }
        return e;
    };
    auto futuro = fuoriThread(std::move(lavoro));
    auto esitoFuori = co_await futuro;
    Esito e = esitoDi(std::move(esitoFuori));
    // Locked (or replaced) while decrypting: what was decrypted is dropped.
    if (!credenziali || credenziali->chiave != chiave) throw ErroreVault("vault non sbloccato");
    // The maps are applied before any error is rethrown, matching the replacement done ahead of
    // decrypting items.
    if (e.mappe) {
        chiaviOrganizzazioni = std::move(e.chiavi);
        nomiRaccolte = std::move(e.nomi);
    }
    if (e.errore) std::rethrow_exception(e.errore);
    // Kept as a member because the collection lookups below read the last synced items.
    voci = std::move(e.voci);
    // A copy in a local: g++ 12 moves out of a member named in co_return.
    std::vector<Voce> copia = voci;
    co_return copia;
}

// Works like sincronizza without the session checks. The caller's maps are written through their
// references once the work finishes.
QCoro::Task<std::vector<Voce>> Vault::decifraSync(const Json& risposta, Chiave64 chiaveUtente,
                                                  ChiaviOrganizzazioni& chiavi, NomiRaccolte& nomi) {
    // The caller keeps the answer, the key and the maps alive while this runs.
    struct Esito {
        ChiaviOrganizzazioni chiavi;
        NomiRaccolte nomi;
        bool mappe = false;
        std::vector<Voce> voci;
        std::exception_ptr errore;
    };
    const Json* pr = &risposta;
    // The answer is captured as a pointer, so it must stay alive until the await completes.
    auto lavoro = [pr, k = std::move(chiaveUtente)] {
        Esito e;
        try {
            e.voci = _decifraSync(*pr, k, e.chiavi, e.nomi, e.mappe);
        } catch (...) {
            e.errore = std::current_exception();
        }
        return e;
    };
    auto futuro = fuoriThread(std::move(lavoro));
    auto esitoFuori = co_await futuro;
    Esito e = esitoDi(std::move(esitoFuori));
    if (e.mappe) {
        chiavi = std::move(e.chiavi);
        nomi = std::move(e.nomi);
    }
    if (e.errore) std::rethrow_exception(e.errore);
    co_return std::move(e.voci);
}

// Only POST and PUT are accepted, and an absent body sends an empty one. A 403 or 404 is reported
// as missing write permission, and any other status of 300 or above as a generic error.
QCoro::Task<Json> Vault::_chiamata(std::string metodo, std::string percorso, std::optional<Json> corpo) {
    if (!credenziali) throw ErroreVault("vault non sbloccato");
    if (metodo != "POST" && metodo != "PUT") throw std::logic_error("metodo non previsto: " + metodo);
    co_await _scadenza();
    const std::string tipo = "application/json";
    std::string testo;
    if (corpo) testo = corpo->dump();
    const RispostaHttp r = co_await _invia(metodo, percorso, tipo, testo, true);
    if (r.stato == 403 || r.stato == 404)
        throw ErroreVault("il vault non lascia scrivere qui: serve il permesso di scrittura sulla raccolta");
    if (r.stato >= 300) throw ErroreVault("il vault ha risposto " + std::to_string(r.stato));
    co_return _json(r);
}

QCoro::Task<std::string> Vault::creaVoce(std::string raccolta, std::string nome, bool nota,
                                         std::optional<std::string> note, std::optional<std::string> password,
                                         std::optional<std::string> uri, std::optional<std::string> username) {
    // The collection is matched by name. Its organisation and that organisation's key are then
    // found in the maps from the last sync.
    const std::optional<std::string> idRaccolta = raccoltaDaNome(raccolta);
    if (!idRaccolta) throw ErroreVault("raccolta «" + raccolta + "» non trovata nel vault");
    const std::string org = _orgDellaRaccolta(*idRaccolta);
    const Chiave64 chiave = _chiaveOrg(org);
    if (!chiave) throw ErroreVault("chiave dell'organizzazione non disponibile");
    Json cifrata = _corpoVoce(*chiave, nome, Campi(), nota, note, password, uri, username, std::nullopt);
    cifrata["organizationId"] = org;
    Json corpo = Json::object();
    corpo["cipher"] = std::move(cifrata);
    // The item is placed in exactly one collection.
    corpo["collectionIds"] = Json::array({*idRaccolta});
    std::optional<Json> daInviare = std::move(corpo);
    const std::string metodo = "POST", percorso = "/api/ciphers/create";
    const Json risposta = co_await _chiamata(metodo, percorso, daInviare);
    const Json* id = _k(risposta, "id");
    // An answer without a string id yields an empty id rather than an error.
    co_return id && id->is_string() ? id->get<std::string>() : std::string();
}

QCoro::Task<void> Vault::aggiornaVoce(Voce voce, std::string nuovoNome) {
    // Items that belong to no organisation are refused.
    if (!voce.organizzazione) throw ErroreVault("questa app cambia solo le voci di un progetto");
    const Chiave64 chiave = _chiaveOrg(*voce.organizzazione);
    if (!chiave) throw ErroreVault("chiave dell'organizzazione non disponibile");
    // An item counts as a note when it has no username, password or URI.
    const bool nota = !voce.username && !voce.password && !voce.uri;
    // The values are opened only to be encrypted again under the organisation's key.
    struct Aperti {
        std::optional<std::string> note, password, username, totp;
        // The opened plain values are wiped however this coroutine exits.
        ~Aperti() {
            for (auto* v : {&note, &password, &username, &totp})
                if (*v) cancellaTesto(**v);
        }
    } a;
    auto apri = [](std::optional<Segreto> v, std::optional<std::string>& out) {
        if (v) out.emplace(v->testo());
    };
    apri(voce.apriValore("notes"), a.note);
    apri(voce.apriValore("password"), a.password);
    apri(voce.apriValore("username"), a.username);
    apri(voce.apriTotp(), a.totp);
    Campi campi;
    // Custom fields are opened one by one so they can be encrypted again.
    for (const auto& [n, c] : voce.campi) campi.imposta(n, std::string(voce.apri(c).testo()));
    // The URI is passed from the item as it stands, without going through apriValore.
    Json corpo = _corpoVoce(*chiave, nuovoNome, campi, nota, a.note, a.password, voce.uri, a.username, a.totp);
    corpo["organizationId"] = *voce.organizzazione;
    std::optional<Json> daInviare = std::move(corpo);
    const std::string metodo = "PUT", percorso = "/api/ciphers/" + voce.id;
    co_await _chiamata(metodo, percorso, daInviare);
}

QCoro::Task<void> Vault::cestinaVoce(Voce voce) {
    const std::optional<Json> nessuno;
    // Moving to the trash sends a PUT with no body to the "/delete" path.
    const std::string metodo = "PUT", percorso = "/api/ciphers/" + voce.id + "/delete";
    co_await _chiamata(metodo, percorso, nessuno);
}

// A linear scan that returns the first matching key, or nullptr when the organisation is unknown.
Chiave64 Vault::_chiaveOrg(const std::string& id) const {
    for (const auto& [org, chiave] : chiaviOrganizzazioni)
        if (org == id) return chiave;
    return nullptr;
}

std::optional<std::string> Vault::raccoltaDaNome(std::string_view nome) const {
    // Only the searched name is trimmed. Both sides are lowercased, and the first match in map
    // order wins.
    const QString cercato = QString::fromUtf8(nome.data(), static_cast<qsizetype>(nome.size())).trimmed().toLower();
    for (const auto& [id, n] : nomiRaccolte)
        if (QString::fromStdString(n).toLower() == cercato) return id;
    return std::nullopt;
}

// Finds the collection's name, then the first synced item that belongs to an organisation and
// lists that name. If no item decides it, a single known organisation is used, and otherwise the
// call throws.
std::string Vault::_orgDellaRaccolta(const std::string& idRaccolta) const {
    const std::string* nome = nullptr;
    for (const auto& [id, n] : nomiRaccolte)
        if (id == idRaccolta) {
            nome = &n;
            break;
        }
    if (nome) {
        for (const Voce& v : voci)
            if (v.organizzazione && std::find(v.raccolte.begin(), v.raccolte.end(), *nome) != v.raccolte.end())
                return *v.organizzazione;
    }
    if (chiaviOrganizzazioni.size() == 1) return chiaviOrganizzazioni.front().first;
    throw ErroreVault("non capisco a quale organizzazione appartiene la raccolta");
}

}  // namespace olmavanti
