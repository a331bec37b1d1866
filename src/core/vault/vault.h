#pragma once
// Client of the group's Bitwarden-compatible vault server: session and keys, encrypted
// strings, synchronisation and items, names catalogue, one-time codes.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proto/area_guardata.h"
#include "core/proto/segreto.h"

class QNetworkAccessManager;
struct evp_pkey_st;

namespace olmavanti {

using Bytes = std::vector<unsigned char>;
using Json = nlohmann::ordered_json;

// Every failure of the vault client that a person may see; what() is the message alone.
class ErroreVault : public std::runtime_error {
public:
    explicit ErroreVault(const std::string& messaggio) : std::runtime_error(messaggio) {}
    std::string messaggio() const { return what(); }
};

// The server wants a second factor that was not given (or no longer accepts the remembered one).
class Serve2FA : public std::exception {
public:
    const char* what() const noexcept override { return "serve il secondo fattore"; }
};

// Overwrites a text's whole buffer (what a move or a shorter value left there too), then
// empties it: for secret values held in ordinary memory once they have served.
void cancellaTesto(std::string& testo) noexcept;

// Custom fields in the item's order; setting a name again replaces its value in place. The
// values are wiped when they go (they are secrets: an item's fields, or the answer to a request).
class Campi {
public:
    using Voci = std::vector<std::pair<std::string, std::string>>;
    Campi() = default;
    Campi(const Campi&) = default;
    Campi(Campi&&) noexcept = default;
    Campi& operator=(const Campi& altri);
    Campi& operator=(Campi&& altri) noexcept;
    ~Campi();
    void imposta(std::string nome, std::string valore);
    const std::string* trova(std::string_view nome) const;
    bool empty() const { return _voci.empty(); }
    std::size_t size() const { return _voci.size(); }
    Voci::const_iterator begin() const { return _voci.begin(); }
    Voci::const_iterator end() const { return _voci.end(); }
    bool operator==(const Campi&) const = default;

private:
    void _cancella() noexcept;
    Voci _voci;
};

// One value of an item as the vault stores it: an EncString under the item's key, opened only
// when it is used. `vuoto` tells a value that is there but opens to "".
struct Cifrato {
    std::string testo;
    bool vuoto = false;
    bool operator==(const Cifrato&) const = default;
};

// A 64-byte symmetric key (encryption key, then MAC key) in guarded memory, shared read-only.
using Chiave64 = std::shared_ptr<const Segreto>;

// One vault item. Its name, first URI, the names of its custom fields and its other metadata
// are in the clear (lists show them and the search reads them); every other value stays
// encrypted, and is opened into guarded memory only by the one that uses it.
struct Voce {
    std::string id;
    std::string nome;
    std::string revisione;
    std::optional<Cifrato> username;
    std::optional<Cifrato> password;
    std::optional<std::string> uri;
    std::optional<Cifrato> note;
    std::optional<Cifrato> totp;
    // Custom fields in the item's order, by name.
    std::vector<std::pair<std::string, Cifrato>> campi;
    std::optional<std::string> organizzazione;
    std::vector<std::string> raccolte;
    // The key the values are under: the user's or the organisation's, or the item's own key
    // (`chiavePropria`, an EncString under `chiave`).
    Chiave64 chiave;
    std::optional<std::string> chiavePropria;

    // Whether the item has a field by the name used in key requests ("username", "password",
    // "uri", "notes", or a custom field), and whether it is also not empty.
    bool haCampo(std::string_view nome) const;
    bool pieno(std::string_view nome) const;
    // Whether the item has a one-time-code secret that is not empty.
    bool haTotp() const;
    // A field by the name used in key requests, opened into guarded memory; absent when the
    // item has none.
    std::optional<Segreto> apriValore(std::string_view nome) const;
    std::optional<Segreto> apriTotp() const;
    // One of this item's values, opened into guarded memory.
    Segreto apri(const Cifrato& c) const;
    // The values of the asked fields: with "*" every custom field first, then each named field
    // ("" when absent). "totp" is skipped: a one-time code is computed by whoever needs it.
    Campi valori(const std::vector<std::string>& campi) const;
    // The same values opened into `area`, in the same order: views valid until it is emptied.
    using ValoriAperti = std::vector<std::pair<std::string, std::string_view>>;
    ValoriAperti apriValori(const std::vector<std::string>& campi, AreaGuardata& area) const;
    // The one-time-code secret opened into `area`; absent when the item has none.
    std::optional<std::string_view> apriTotpIn(AreaGuardata& area) const;

    // Values of an item made here (the names catalogue, tools, tests), encrypted under its key;
    // an item without one gets a new random key. `imposta` takes "username", "password", "uri",
    // "notes" or "totp" (the secret); `impostaCampo` a custom field, replaced in place.
    void imposta(std::string_view nome, std::string_view valore);
    void impostaCampo(std::string nome, std::string_view valore);

private:
    const Cifrato* _cifrato(std::string_view nome) const;
    // The key this item's values open under, opened into `area` when it is the item's own.
    std::span<const unsigned char> _chiaveIn(AreaGuardata& area) const;
    Cifrato _cifra(std::string_view valore);
};

// The vault session; a refresh builds a new one.
struct Credenziali {
    std::string accessToken;
    std::string refresh;
    std::int64_t scadenza = 0;
    Chiave64 chiave;
    std::optional<std::string> ricorda;
};

// An RSA private key (the account's, read from PKCS#8).
class ChiaveRsa {
public:
    explicit ChiaveRsa(evp_pkey_st* chiave);
    ~ChiaveRsa();
    ChiaveRsa(ChiaveRsa&& altra) noexcept;
    ChiaveRsa(const ChiaveRsa&) = delete;
    ChiaveRsa& operator=(const ChiaveRsa&) = delete;
    evp_pkey_st* get() const { return _chiave; }

private:
    evp_pkey_st* _chiave;
};

// Organisation id to key, and collection id to name, in the order of the sync answer.
using ChiaviOrganizzazioni = std::vector<std::pair<std::string, Chiave64>>;
using NomiRaccolte = std::vector<std::pair<std::string, std::string>>;

// The answer of an HTTP call: status (0 when there is none) and body.
struct RispostaHttp {
    int stato = 0;
    std::string corpo;
};

class Vault {
public:
    // Fewest PBKDF2 iterations accepted from the (unauthenticated) prelogin answer.
    static constexpr std::int64_t kIterazioniMinime = 5000;

    Vault(std::string deviceIdentifier, std::string deviceName, std::string base);
    virtual ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    const std::string base;
    std::unique_ptr<QNetworkAccessManager> client;
    const std::string clientId = "desktop";
    const std::string deviceType = "6";
    const std::string deviceName;
    const std::string deviceIdentifier;
    std::optional<Credenziali> credenziali;
    std::vector<Voce> voci;
    ChiaviOrganizzazioni chiaviOrganizzazioni;
    NomiRaccolte nomiRaccolte;

    struct IndiceVoci;
    const IndiceVoci& _indiceVoci() const;
    mutable std::shared_ptr<IndiceVoci> _indice;

    // Called after a refresh that brought a new refresh token, so that its owner stores it.
    std::function<void()> rinnovoCambiato;
    // Time limit of every HTTP call, in milliseconds.
    int attesaMs = 30000;
    // Largest answer read from the server, checked while reading: a sync of many thousands of
    // items fits well within it.
    std::int64_t rispostaMassima = 64LL * 1024 * 1024;

    // Session.
    QCoro::Task<Credenziali> accedi(std::string email, std::string password, std::optional<std::string> codice,
                                    std::optional<std::string> ricordato);
    QCoro::Task<void> rinnova();
    static Json _json(const RispostaHttp& risposta);
    static const Json* _k(const Json& oggetto, std::string_view chiave);

    // Synchronisation and items.
    // The virtual members below are what the screens call: the screens' module reaches them
    // through the vtable and links none of the vault client.
    virtual QCoro::Task<std::vector<Voce>> sincronizza();
    static QCoro::Task<std::vector<Voce>> decifraSync(const Json& risposta, Chiave64 chiaveUtente,
                                                      ChiaviOrganizzazioni& chiavi, NomiRaccolte& nomi);
    // The same work on the calling thread (tools, benchmarks).
    static std::vector<Voce> decifraSyncQui(const Json& risposta, const Chiave64& chiaveUtente,
                                            ChiaviOrganizzazioni& chiavi, NomiRaccolte& nomi);
    // Every value is opened once to check it, then wiped: the item keeps its encrypted form.
    static Voce decifraVoce(const Json& cifrata, const Chiave64& chiave, std::optional<std::string> organizzazione,
                            std::vector<std::string> raccolte);
    Voce trova(std::string_view nome, std::optional<std::string> progetto, bool soloOrganizzazioni) const;
    virtual QCoro::Task<std::string> creaVoce(std::string raccolta, std::string nome, bool nota,
                                              std::optional<std::string> note, std::optional<std::string> password,
                                              std::optional<std::string> uri, std::optional<std::string> username);
    virtual QCoro::Task<void> aggiornaVoce(Voce voce, std::string nuovoNome);
    virtual QCoro::Task<void> cestinaVoce(Voce voce);
    std::optional<std::string> raccoltaDaNome(std::string_view nome) const;
    std::string _orgDellaRaccolta(const std::string& idRaccolta) const;
    QCoro::Task<Json> _chiamata(std::string metodo, std::string percorso, std::optional<Json> corpo);
    static Json _corpoVoce(const Segreto& chiaveOrg, const std::string& nome, const Campi& campi, bool nota,
                           const std::optional<std::string>& note, const std::optional<std::string>& password,
                           const std::optional<std::string>& uri, const std::optional<std::string>& username,
                           const std::optional<std::string>& totp);

private:
    QCoro::Task<RispostaHttp> _invia(std::string metodo, std::string percorso, std::string tipo, std::string corpo,
                                     bool autorizzata);
    QCoro::Task<void> _scadenza();
    Chiave64 _chiaveOrg(const std::string& id) const;
};

// Key derivation.
QCoro::Task<Chiave64> masterKey(std::string password, std::string email, int iterazioni);
Segreto masterKeyQui(std::string_view password, std::string_view email, int iterazioni);
std::string masterPasswordHash(const Segreto& masterKey, std::string_view password);
Segreto stretch(const Segreto& masterKey);
Segreto _hkdfExpand32(std::span<const unsigned char> chiave, std::string_view etichetta);

// Encrypted strings.
Bytes dec2(std::string_view testo, std::span<const unsigned char> chiave);
Segreto dec2Segreto(std::string_view testo, std::span<const unsigned char> chiave);
// Opened for `usa` alone, into memory wiped as soon as it returns (or throws).
void dec2Per(std::string_view testo, std::span<const unsigned char> chiave,
             const std::function<void(std::span<const unsigned char>)>& usa);
// Opened into a piece of `area`, valid until it is emptied.
std::span<unsigned char> dec2In(std::string_view testo, std::span<const unsigned char> chiave, AreaGuardata& area);
std::string enc2(std::string_view testo, std::span<const unsigned char> chiave);
Bytes decRsa(std::string_view testo, const ChiaveRsa& chiave);
ChiaveRsa chiavePrivataPkcs8(std::span<const unsigned char> der);
bool _uguali(std::span<const unsigned char> a, std::span<const unsigned char> b);

// Standard base64 with padding (strict), as the vault writes it.
std::string base64(std::span<const unsigned char> dati);
Bytes base64Decodifica(std::string_view testo);

// Names catalogue.
inline bool eVoceNomi(std::string_view nome) {
    constexpr std::string_view voce = "@nomi";
    constexpr std::string_view finale = "/@nomi";
    return nome == voce || (nome.size() >= finale.size() && nome.substr(nome.size() - finale.size()) == finale);
}
std::string catalogoNomi(const std::vector<Voce>& voci, const std::function<bool(const Voce&)>& filtro);
Voce voceDelCatalogo(const std::string& nome, const std::string& catalogo);

// One-time codes; `quando` (Unix seconds) defaults to now.
std::optional<std::string> totpAdesso(const std::optional<std::string>& totp,
                                      std::optional<std::int64_t> quando = std::nullopt);
// The same from an opened secret; what it derives from the secret is wiped.
std::optional<std::string> totpDalSegreto(std::string_view totp, std::optional<std::int64_t> quando = std::nullopt);
Bytes _base32Decodifica(std::string_view segreto);

}  // namespace olmavanti
