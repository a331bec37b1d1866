// Sync answers into items, the search agents rely on, the names catalogue, item bodies.
#include <openssl/sha.h>
#include <sodium.h>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/proto/protocollo.h"
#include "core/vault/interno.h"
#include "core/vault/vault.h"

namespace olmavanti {

namespace {

// The opened bytes go straight into `out` and are wiped: no other copy of the value is left.
void testoUtf8In(Bytes b, std::string& out) {
    // Validity is checked before `out` is touched, so on bad input `out` keeps what it had; the
    // opened bytes are wiped whether or not they were valid, and only then is the error thrown.
    const bool valido = utf8Valido(b.data(), b.size());
    if (valido) out.assign(b.begin(), b.end());
    sodium_memzero(b.data(), b.size());
    if (!valido) throw std::runtime_error("testo non UTF-8 in un valore del vault");
}

std::string testoUtf8(Bytes b) {
    std::string out;
    testoUtf8In(std::move(b), out);
    return out;
}

// An encrypted value, into `out`: non-empty text opens to text; anything else is absent.
void apriIn(const Json* v, std::span<const unsigned char> chiave, std::optional<std::string>& out) {
    // Reset first, so that a missing, non-string or empty value leaves `out` absent rather than
    // holding a previous value; the text is then written straight into the optional's own string,
    // with no other copy.
    out.reset();
    if (!v || !v->is_string()) return;
    const std::string& t = v->get_ref<const std::string&>();
    if (t.empty()) return;
    testoUtf8In(dec2(t, chiave), out.emplace());
}

std::optional<std::string> apri(const Json* v, std::span<const unsigned char> chiave) {
    std::optional<std::string> out;
    apriIn(v, chiave, out);
    return out;
}

// A single static empty object, so the reference handed back by `oggetto` stays valid after the
// call and lookups on a missing object simply find nothing.
const Json& vuoto() {
    static const Json o = Json::object();
    return o;
}

const Json& oggetto(const Json* v) {
    return v && v->is_object() ? *v : vuoto();
}

const Json& lista(const Json* v) {
    static const Json a = Json::array();
    return v && v->is_array() ? *v : a;
}

// Only a JSON string counts: a numeric or null id, for example, comes back absent.
std::optional<std::string> testo(const Json* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

QString minuscolo(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower();
}

// The project of a name as the search sees it: the text before a "/" that is not first.
std::optional<QString> progettoDelNome(const std::string& nome) {
    // For example "Alfa / db" gives "alfa" (trimmed, lower case), while "/db" and "db" give no
    // project.
    const std::size_t barra = nome.find('/');
    if (barra == std::string::npos || barra == 0) return std::nullopt;
    return QString::fromUtf8(nome.data(), static_cast<qsizetype>(barra)).trimmed().toLower();
}

std::string unisciNomi(const std::vector<const Voce*>& voci) {
    std::string out;
    for (const Voce* v : voci) {
        if (!out.empty()) out += ", ";
        out += v->nome;
    }
    return out;
}

// An absent or empty value is sent as JSON null, never as an encrypted empty string.
Json cifraONull(const std::optional<std::string>& v, std::span<const unsigned char> chiave) {
    if (!v || v->empty()) return nullptr;
    return enc2(*v, chiave);
}

}  // namespace

// ---- decrypting ----

namespace {

// Checks an encrypted value as an item's field: it must open under `chiave` to strict UTF-8.
// What it opens to is wiped at once; the item keeps the encrypted form.
std::optional<Cifrato> verifica(const Json* v, std::span<const unsigned char> chiave) {
    // A missing, non-string or empty entry is simply absent; a present one must open under
    // `chiave` or `dec2Per` throws.
    if (!v || !v->is_string()) return std::nullopt;
    const std::string& t = v->get_ref<const std::string&>();
    if (t.empty()) return std::nullopt;
    bool valido = false;
    bool vuoto = false;
    // The opened bytes live only inside this callback; just two facts about them leave it,
    // validity and emptiness.
    dec2Per(t, chiave, [&](std::span<const unsigned char> aperto) {
        valido = utf8Valido(aperto.data(), aperto.size());
        vuoto = aperto.empty();
    });
    if (!valido) throw std::runtime_error("testo non UTF-8 in un valore del vault");
    // The item keeps the encrypted text as received, with `vuoto` set when it opened to zero
    // bytes.
    return Cifrato{t, vuoto};
}

}  // namespace

Voce Vault::decifraVoce(const Json& c, const Chiave64& chiaveData, std::optional<std::string> organizzazione,
                        std::vector<std::string> raccolte) {
    Voce v;
    v.chiave = chiaveData;
    // An item with its own key: that key opens everything else of it. Only its encrypted form
    // stays with the item.
    Segreto propria;
    std::span<const unsigned char> chiave = chiaveData->vista();
    // When the item carries its own key, it is opened under the given key and every later value
    // opens under it instead; `propria` must outlive all of them, which it does until return.
    if (const Json* k = _k(c, "key"); k && k->is_string()) {
        propria = dec2Segreto(k->get_ref<const std::string&>(), chiave);
        // Only a 64-byte key (encryption then MAC) is usable; anything else fails the whole item.
        if (propria.size() != 64) throw ErroreVault("chiave della voce di lunghezza inattesa");
        chiave = propria.vista();
        // The item keeps only the encrypted form of its key, to be opened again by whoever reads a
        // value.
        v.chiavePropria = k->get<std::string>();
    }
    const Json& login = oggetto(_k(c, "login"));
    const Json& uris = lista(_k(login, "uris"));
    v.id = testo(_k(c, "id")).value_or("");
    // The name is kept in the clear because lists and the search read it; a missing or empty name
    // becomes the placeholder.
    v.nome = apri(_k(c, "name"), chiave).value_or("");
    if (v.nome.empty()) v.nome = "(senza nome)";
    // A revision that is not a string is kept as its JSON text, so it is never lost.
    if (const Json* r = _k(c, "revisionDate")) v.revisione = r->is_string() ? r->get<std::string>() : r->dump();
    v.username = verifica(_k(login, "username"), chiave);
    v.password = verifica(_k(login, "password"), chiave);
    v.totp = verifica(_k(login, "totp"), chiave);
    // Only the first URI is kept, opened into clear text for the search and the catalogue.
    if (!uris.empty()) v.uri = apri(_k(oggetto(&uris[0]), "uri"), chiave);
    v.note = verifica(_k(c, "notes"), chiave);
    for (const Json& f : lista(_k(c, "fields"))) {
        const Json& campo = oggetto(&f);
        std::optional<std::string> nome = apri(_k(campo, "name"), chiave);
        std::optional<Cifrato> valore = verifica(_k(campo, "value"), chiave);
        // Fields with a missing or empty name, or a value that is missing or opens to "", are left
        // out: a field {"name":"pin","value":<opens to "">} never reaches `campi`.
        if (!nome || !valore || nome->empty() || valore->vuoto) continue;
        // A later field of the same name replaces an earlier one, in its place.
        auto stesso = std::find_if(v.campi.begin(), v.campi.end(), [&](const auto& x) { return x.first == *nome; });
        if (stesso != v.campi.end())
            stesso->second = std::move(*valore);
        else
            v.campi.emplace_back(std::move(*nome), std::move(*valore));
    }
    v.organizzazione = std::move(organizzazione);
    v.raccolte = std::move(raccolte);
    return v;
}

std::vector<Voce> _decifraSync(const Json& risposta, const Chiave64& chiaveUtente, ChiaviOrganizzazioni& chiavi,
                               NomiRaccolte& nomi, bool& sostituite) {
    // Set to true only once keys and names have been replaced, so a caller can tell how far a
    // failed sync got.
    sostituite = false;
    // 1-2. Organisation keys, sealed to the account's RSA key.
    const Json& profilo = oggetto(Vault::_k(risposta, "profile"));
    const Json* privata = Vault::_k(profilo, "privateKey");
    const Json& organizzazioni = lista(Vault::_k(profilo, "organizations"));
    ChiaviOrganizzazioni nuoveChiavi;
    std::unordered_map<std::string, Chiave64> perId;
    // Organisation keys are opened only when the profile holds both a private key and at least one
    // organisation; the RSA key is opened once for all of them.
    if (privata && privata->is_string() && !organizzazioni.empty()) {
        const Segreto der = dec2Segreto(privata->get_ref<const std::string&>(), chiaveUtente->vista());
        const ChiaveRsa rsa = chiavePrivataPkcs8(der.vista());
        for (const Json& o : organizzazioni) {
            const Json& org = oggetto(&o);
            const Json* k = Vault::_k(org, "key");
            const auto id = testo(Vault::_k(org, "id"));
            if (!k || !k->is_string() || !id) continue;
            try {
                // Only ErroreVault is caught here; any other exception ends the whole sync before
                // the caller's keys and names are replaced.
                Bytes aperta = decRsa(k->get_ref<const std::string&>(), rsa);
                auto chiave = std::make_shared<const Segreto>(aperta.data(), aperta.size());
                sodium_memzero(aperta.data(), aperta.size());
                // The opened copy has already been wiped; only the guarded copy remains, and it is
                // kept only at 64 bytes.
                if (chiave->size() != 64) continue;  // not a key this client can use
                nuoveChiavi.emplace_back(*id, chiave);
                perId[*id] = chiave;
            } catch (const ErroreVault&) {
                // An organisation this device cannot open: its items stay out.
            }
        }
    }
    // 3. Collection names under their organisation's key.
    NomiRaccolte nuoviNomi;
    std::unordered_map<std::string, std::string> nomePerId;
    for (const Json& r : lista(Vault::_k(risposta, "collections"))) {
        const Json& raccolta = oggetto(&r);
        const auto org = testo(Vault::_k(raccolta, "organizationId"));
        const Json* nome = Vault::_k(raccolta, "name");
        const auto id = testo(Vault::_k(raccolta, "id"));
        // A collection is named only when its organisation's key opened above; the others are left
        // out.
        if (!org || !id || !nome || !nome->is_string()) continue;
        auto chiave = perId.find(*org);
        if (chiave == perId.end()) continue;
        try {
            std::string n = testoUtf8(dec2(nome->get_ref<const std::string&>(), chiave->second->vista()));
            nomePerId[*id] = n;
            nuoviNomi.emplace_back(*id, std::move(n));
        } catch (const ErroreVault&) {
        }
    }
    // 4.
    chiavi = std::move(nuoveChiavi);
    nomi = std::move(nuoviNomi);
    sostituite = true;
    // 5. The live items that this client can open.
    std::vector<Voce> voci;
    const Json& cifrate = lista(Vault::_k(risposta, "ciphers"));
    voci.reserve(cifrate.size());
    for (const Json& x : cifrate) {
        const Json& c = oggetto(&x);
        // Trashed items are skipped before any decryption, so they cost nothing and cannot fail
        // the sync.
        if (Vault::_k(c, "deletedDate")) continue;  // in the trash
        const Json* org = Vault::_k(c, "organizationId");
        const Chiave64* chiave = &chiaveUtente;
        std::optional<std::string> idOrg;
        if (org) {
            // An organisation id that is not a string, or whose key did not open, leaves the item
            // out instead of failing.
            if (!org->is_string()) continue;
            auto k = perId.find(org->get_ref<const std::string&>());
            if (k == perId.end()) continue;
            chiave = &k->second;
            idOrg = k->first;
        }
        std::vector<std::string> raccolte;
        // Collection ids become names; ids of collections that were not named above are dropped.
        for (const Json& id : lista(Vault::_k(c, "collectionIds"))) {
            if (!id.is_string()) continue;
            auto n = nomePerId.find(id.get_ref<const std::string&>());
            if (n != nomePerId.end()) raccolte.push_back(n->second);
        }
        // A failure here (a value that does not open or is not UTF-8) propagates and ends the
        // whole sync after keys and names were already replaced.
        voci.push_back(Vault::decifraVoce(c, *chiave, std::move(idOrg), std::move(raccolte)));
    }
    return voci;
}

std::vector<Voce> Vault::decifraSyncQui(const Json& risposta, const Chiave64& chiaveUtente,
                                        ChiaviOrganizzazioni& chiavi, NomiRaccolte& nomi) {
    bool sostituite = false;
    // Whether keys and names were replaced is not passed on to the caller here.
    return _decifraSync(risposta, chiaveUtente, chiavi, nomi, sostituite);
}

// ---- search ----

// What the search reads of every item, computed once per synchronisation rather than at every
// request: the project, the lower-case name and address, and the items by exact name.
struct Vault::IndiceVoci {
    // The address and size of `voci` identify which vector the index was built for.
    const Voce* dati = nullptr;
    std::size_t quante = 0;
    std::vector<std::optional<QString>> progetti;
    std::vector<QString> nomiBassi;
    std::vector<QString> uriBassi;
    std::unordered_map<std::string, std::vector<std::size_t>> perNome;
};

const Vault::IndiceVoci& Vault::_indiceVoci() const {
    // `voci` is replaced whole by each synchronisation: a new buffer or size means a new index.
    if (_indice && _indice->dati == voci.data() && _indice->quante == voci.size()) return *_indice;
    auto i = std::make_shared<IndiceVoci>();
    i->dati = voci.data();
    i->quante = voci.size();
    i->progetti.reserve(voci.size());
    i->nomiBassi.reserve(voci.size());
    i->uriBassi.reserve(voci.size());
    for (std::size_t k = 0; k < voci.size(); ++k) {
        const Voce& v = voci[k];
        i->progetti.push_back(progettoDelNome(v.nome));
        i->nomiBassi.push_back(minuscolo(v.nome));
        i->uriBassi.push_back(minuscolo(v.uri.value_or("")));
        // Exact names map to every position bearing them, so duplicates are seen as such.
        i->perNome[v.nome].push_back(k);
    }
    _indice = std::move(i);
    return *_indice;
}

// The search narrows in stages: exact name, then case-insensitive equality, then a name containing
// the text, then a URI containing it.
Voce Vault::trova(std::string_view nome, std::optional<std::string> progetto, bool soloOrganizzazioni) const {
    const std::string chiesto(nome);
    std::optional<QString> prog;
    // The project is compared as given against the trimmed lower-case one, so only a lower-case,
    // trimmed project can match.
    if (progetto) prog = QString::fromStdString(*progetto);
    const IndiceVoci& indice = _indiceVoci();
    auto candidata = [&](std::size_t k) {
        if (soloOrganizzazioni && !voci[k].organizzazione) return false;
        return !prog || (indice.progetti[k] && *indice.progetti[k] == *prog);
    };
    // The usual case: exactly one item by that very name.
    if (auto it = indice.perNome.find(chiesto); it != indice.perNome.end()) {
        const Voce* unica = nullptr;
        int quante = 0;
        for (std::size_t k : it->second)
            if (candidata(k)) {
                unica = &voci[k];
                ++quante;
            }
        // Two items of that very name fall through to the stages below, where both match and the
        // name is reported as ambiguous.
        if (quante == 1) return *unica;
    }
    std::vector<std::size_t> candidate;
    for (std::size_t k = 0; k < voci.size(); ++k)
        if (candidata(k)) candidate.push_back(k);
    auto ambiguo = [&](const std::vector<const Voce*>& trovate) {
        return ErroreVault("«" + chiesto + "» è ambiguo: " + unisciNomi(trovate));
    };
    auto scegli = [&](auto&& condizione) {
        std::vector<const Voce*> out;
        for (std::size_t k : candidate)
            if (condizione(k)) out.push_back(&voci[k]);
        return out;
    };
    const QString basso = minuscolo(chiesto);
    // Example: asking "db" with items "DB" and "Old DB" returns "DB"; with two items equal in
    // lower case, the next stage matches both and throws.
    if (auto uguali = scegli([&](std::size_t k) { return indice.nomiBassi[k] == basso; }); uguali.size() == 1)
        return *uguali[0];
    auto contenute = scegli([&](std::size_t k) { return indice.nomiBassi[k].contains(basso); });
    if (contenute.size() == 1) return *contenute[0];
    if (contenute.size() > 1) throw ambiguo(contenute);
    // The URIs are searched only when no name contains the text.
    auto perUri = scegli([&](std::size_t k) { return indice.uriBassi[k].contains(basso); });
    if (perUri.size() == 1) return *perUri[0];
    if (perUri.size() > 1) throw ambiguo(perUri);
    // Nothing matched at any stage; the message names the project when one narrowed the search.
    if (progetto) throw ErroreVault("nessuna voce «" + chiesto + "» fra le voci del progetto «" + *progetto + "»");
    throw ErroreVault("nessuna voce «" + chiesto + "» nel vault");
}

// ---- names catalogue ----

std::string catalogoNomi(const std::vector<Voce>& voci, const std::function<bool(const Voce&)>& filtro) {
    struct Riga {
        QString chiave;
        Json voce;
    };
    std::vector<Riga> righe;
    for (const Voce& v : voci) {
        if (!filtro(v)) continue;
        Json campi = Json::array();
        // Standard fields are listed only when they are not empty, and the one-time code only when
        // its secret is not empty.
        for (const char* n : {"username", "password", "uri", "notes"})
            if (v.pieno(n)) campi.push_back(n);
        if (v.haTotp()) campi.push_back("totp");
        std::vector<QString> propri;
        for (const auto& [n, valore] : v.campi) propri.push_back(QString::fromStdString(n));
        std::sort(propri.begin(), propri.end());  // UTF-16 code units
        for (const QString& n : propri) campi.push_back(n.toStdString());
        Json dominio = nullptr;
        if (v.uri) {
            // The domain is the host of a URI that parses strictly; anything else gives null.
            const QUrl u(QString::fromStdString(*v.uri), QUrl::StrictMode);
            if (u.isValid()) dominio = u.host().toStdString();
        }
        Json e = Json::object();
        e["nome"] = v.nome;
        e["campi"] = std::move(campi);
        e["dominio"] = std::move(dominio);
        righe.push_back({minuscolo(v.nome), std::move(e)});
    }
    // Rows are ordered by lower-case name; the stable sort keeps items with equal names in the
    // input order.
    std::stable_sort(righe.begin(), righe.end(), [](const Riga& a, const Riga& b) { return a.chiave < b.chiave; });
    Json lista = Json::array();
    for (Riga& r : righe) lista.push_back(std::move(r.voce));
    return lista.dump();
}

Voce voceDelCatalogo(const std::string& nome, const std::string& catalogo) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The revision is the first 8 bytes of the SHA-256 of the catalogue text, as 16 lowercase hex
    // characters, so it changes whenever the catalogue text changes.
    SHA256(reinterpret_cast<const unsigned char*>(catalogo.data()), catalogo.size(), digest);
    static const char* const hex = "0123456789abcdef";
    std::string revisione;
    for (int i = 0; i < 8; ++i) {
        revisione += hex[digest[i] >> 4];
        revisione += hex[digest[i] & 15];
    }
    Voce v;
    // The catalogue item uses its name as its id too.
    v.id = nome;
    v.nome = nome;
    v.revisione = revisione;
    // The item has no key yet, so this first field gives it a new random one, and the catalogue is
    // stored encrypted under it.
    v.impostaCampo("nomi", catalogo);
    return v;
}

// ---- item bodies ----

Json Vault::_corpoVoce(const Segreto& chiaveOrg, const std::string& nome, const Campi& campi, bool nota,
                       const std::optional<std::string>& note, const std::optional<std::string>& password,
                       const std::optional<std::string>& uri, const std::optional<std::string>& username,
                       const std::optional<std::string>& totp) {
    // Every value of the body is encrypted under the one key given, including the name.
    const auto k = chiaveOrg.vista();
    Json corpo = Json::object();
    // Type 2 is a secure note and type 1 a login; the login block is written only for the latter.
    corpo["type"] = nota ? 2 : 1;
    corpo["name"] = enc2(nome, k);
    corpo["notes"] = cifraONull(note, k);
    corpo["favorite"] = false;
    corpo["reprompt"] = 0;
    Json campiCifrati = Json::array();
    for (const auto& [n, v] : campi) {
        // Custom fields with an empty value are not sent.
        if (v.empty()) continue;
        Json f = Json::object();
        f["name"] = enc2(n, k);
        f["value"] = enc2(v, k);
        f["type"] = 1;
        campiCifrati.push_back(std::move(f));
    }
    corpo["fields"] = std::move(campiCifrati);
    if (nota) {
        corpo["secureNote"] = Json{{"type", 0}};
    } else {
        Json login = Json::object();
        login["username"] = cifraONull(username, k);
        login["password"] = cifraONull(password, k);
        login["totp"] = cifraONull(totp, k);
        Json uris = Json::array();
        // At most one URI is sent, with no match rule, and only when it is not empty.
        if (uri && !uri->empty()) {
            Json u = Json::object();
            u["match"] = nullptr;
            u["uri"] = enc2(*uri, k);
            uris.push_back(std::move(u));
        }
        login["uris"] = std::move(uris);
        corpo["login"] = std::move(login);
    }
    return corpo;
}

}  // namespace olmavanti
