// libFuzzer: what the vault client takes from the server. The first byte picks the road:
//   0  the bytes as a type-2 encrypted string (dec2), and the bytes as a plaintext that must
//      come back unchanged from enc2 + dec2;
//   1  the bytes as a type-2 string opened into guarded memory (dec2Segreto);
//   2  the bytes as an RSA encrypted string under the account's key (decRsa);
//   3  the bytes as the account's PKCS#8 private key (chiavePrivataPkcs8);
//   4  the bytes as a sync answer text (decifraSyncQui);
//   5  the bytes as values inside a well-formed sync answer, encrypted for real or not, so the
//      decryption of keys, collections and items is reached past the JSON shape.
// Every sync that succeeds also feeds the names catalogue. The client's own refusals (ErroreVault and the other
// std::exception) are fine; a crash, a sanitizer report, a non-standard exception or a broken promise below is not.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

using namespace olmavanti;

namespace {

[[noreturn]] void guasto(const char* perche) {
    std::fprintf(stderr, "violato: %s\n", perche);
    std::abort();
}

std::string comeTesto(std::span<const unsigned char> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Segreto chiaveFissa(unsigned char seme) {
    Sodio::contesto();
    Segreto s(64);
    for (std::size_t i = 0; i < 64; ++i) s.data()[i] = static_cast<unsigned char>(seme + 13 * i);
    return s;
}

// An RSA-OAEP encrypted string as the server writes it ("4." SHA-1, "3." SHA-256).
std::string sigillaRsa(EVP_PKEY* chiave, std::span<const unsigned char> dati, bool sha256) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, chiave, nullptr), &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), sha256 ? EVP_sha256() : EVP_sha1()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), sha256 ? EVP_sha256() : EVP_sha1()) <= 0)
        guasto("preparazione RSA");
    std::size_t n = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &n, dati.data(), dati.size()) <= 0) guasto("cifratura RSA");
    Bytes out(n);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, dati.data(), dati.size()) <= 0) guasto("cifratura RSA");
    out.resize(n);
    return (sha256 ? "3." : "4.") + base64(out);
}

struct Base {
    Segreto utente = chiaveFissa(1);
    Segreto org = chiaveFissa(2);
    Segreto propria = chiaveFissa(3);
    Segreto estranea = chiaveFissa(4);
    Chiave64 utenteCondivisa = std::make_shared<const Segreto>(chiaveFissa(1));
    Bytes der;
    std::optional<ChiaveRsa> rsa;
    std::string privataCifrata, orgSha1, orgSha256, orgCorta, proprieCifrate;

    Base() {
        EVP_PKEY* k = EVP_RSA_gen(2048);
        if (!k) guasto("chiave RSA");
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
        unsigned char* buf = nullptr;
        const int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &buf) : -1;
        if (n <= 0) guasto("PKCS#8");
        der.assign(buf, buf + n);
        OPENSSL_free(buf);
        PKCS8_PRIV_KEY_INFO_free(p8);
        rsa.emplace(chiavePrivataPkcs8(der));
        privataCifrata = enc2(comeTesto(der), utente.vista());
        orgSha1 = sigillaRsa(k, org.vista(), false);
        orgSha256 = sigillaRsa(k, org.vista(), true);
        orgCorta = sigillaRsa(k, org.vista().first(32), false);
        proprieCifrate = enc2(comeTesto(propria.vista()), org.vista());
        EVP_PKEY_free(k);
    }
};

// The fuzzed pieces of a skeleton, split at 0xFF (a byte no UTF-8 text holds).
class Pezzi {
public:
    explicit Pezzi(std::string_view resto) : _resto(resto) {}
    std::optional<std::string_view> prossimo() {
        if (_finiti) return std::nullopt;
        const std::size_t fine = _resto.find('\xFF');
        std::string_view p = _resto.substr(0, fine);
        if (fine == std::string_view::npos)
            _finiti = true;
        else
            _resto.remove_prefix(fine + 1);
        return p;
    }

private:
    std::string_view _resto;
    bool _finiti = false;
};

// One value of the skeleton from the next piece: its first byte chooses how the rest appears.
// `atteso` gets the text the client must read back when the value is sound.
Json valore(Pezzi& pezzi, const Segreto& chiave, const Base& b, std::optional<std::string>* atteso = nullptr) {
    const auto p = pezzi.prossimo();
    if (!p || p->empty()) return nullptr;
    const std::string_view contenuto = p->substr(1);
    switch (static_cast<unsigned char>((*p)[0]) % 6) {
        case 0:
            if (atteso) *atteso = std::string(contenuto);
            return enc2(contenuto, chiave.vista());
        case 1:
            return std::string(contenuto);  // a fuzzed encrypted string
        case 2:
            return enc2(contenuto, b.estranea.vista());  // under another key: the MAC refuses it
        case 3:
            return contenuto.size();
        case 4:
            return "";
        default:
            return Json::array({std::string(contenuto)});
    }
}

bool utf8Valido(const std::string& s) {
    const QByteArray a(s.data(), static_cast<qsizetype>(s.size()));
    return QString::fromUtf8(a).toUtf8() == a;
}

void controllaVoci(const std::vector<Voce>& voci, const ChiaviOrganizzazioni& chiavi, const NomiRaccolte& nomi) {
    for (const auto& [id, k] : chiavi)
        if (!k || k->size() != 64) guasto("chiave d'organizzazione non di 64 byte");
    for (const auto& [id, n] : nomi)
        if (!utf8Valido(n)) guasto("nome di raccolta non UTF-8");
    for (const Voce& v : voci) {
        if (v.nome.empty()) guasto("voce senza nome");
        if (!utf8Valido(v.nome)) guasto("nome non UTF-8");
        // Every value that came through opens again, to UTF-8, and is empty exactly when it says so.
        auto controlla = [](const Segreto& x, bool vuoto) {
            if (!utf8Valido(std::string(x.testo())) || x.empty() != vuoto) guasto("valore non UTF-8 o vuoto a torto");
        };
        for (const char* n : {"username", "password", "notes"})
            if (auto x = v.apriValore(n)) controlla(*x, !v.pieno(n));
        if (v.uri && !utf8Valido(*v.uri)) guasto("URI non UTF-8");
        if (auto x = v.apriTotp()) controlla(*x, !v.haTotp());
        for (const auto& [n, x] : v.campi)
            if (n.empty() || x.vuoto || !utf8Valido(n))
                guasto("campo vuoto o non UTF-8");
            else
                controlla(v.apri(x), false);
    }
    // The names catalogue is written from the same items: it must always come out, one row each.
    try {
        const Json catalogo = Json::parse(catalogoNomi(voci, [](const Voce&) { return true; }));
        if (!catalogo.is_array() || catalogo.size() != voci.size()) guasto("catalogo dei nomi incompleto");
    } catch (const std::exception&) {
        guasto("catalogo dei nomi non scritto");
    }
}

// A sync answer of the shape the server sends, with the fuzzed values inside.
void scheletro(std::string_view resto, const Base& b) {
    if (resto.empty()) return;
    const auto flag = static_cast<unsigned char>(resto[0]);
    Pezzi pezzi(resto.substr(1));
    Json s = Json::object();
    Json profilo = Json::object();
    profilo["privateKey"] = flag & 1 ? Json(b.privataCifrata) : valore(pezzi, b.utente, b);
    Json o3 = Json::object();
    o3["id"] = "o3";
    o3["key"] = valore(pezzi, b.utente, b);
    profilo["organizations"] = Json::array({
        Json{{"id", "o1"}, {"key", flag & 2 ? b.orgSha256 : b.orgSha1}},
        Json{{"id", "o2"}, {"key", b.orgCorta}},
        o3,
    });
    s["profile"] = profilo;
    Json raccolte = Json::array();
    for (const char* id : {"c1", "c2"}) {
        Json r = Json::object();
        r["id"] = id;
        r["organizationId"] = "o1";
        r["name"] = valore(pezzi, b.org, b);
        raccolte.push_back(r);
    }
    s["collections"] = raccolte;

    // Which items are sound enough that their name must come back as written.
    std::vector<std::pair<bool, std::optional<std::string>>> nomiAttesi;
    Json cifrate = Json::array();
    const int quante = 1 + (flag >> 2) % 4;
    for (int i = 0; i < quante; ++i) {
        const bool diOrg = (flag >> (4 + i)) & 1;
        const Segreto& chiave = diOrg ? b.org : b.utente;
        Json c = Json::object();
        c["id"] = "v" + std::to_string(i);
        c["revisionDate"] = "2026-01-01T00:00:00Z";
        if (diOrg) {
            c["organizationId"] = "o1";
            c["collectionIds"] = Json::array({"c1", "c2", 7});
        }
        const Segreto* perValori = &chiave;
        if (diOrg && i % 2 == 1) {
            c["key"] = b.proprieCifrate;  // an item key under the organisation's key
            perValori = &b.propria;
        } else if (i == 2) {
            c["key"] = valore(pezzi, chiave, b);
        }
        std::optional<std::string> nome;
        c["name"] = valore(pezzi, *perValori, b, &nome);
        c["notes"] = valore(pezzi, *perValori, b);
        Json login = Json::object();
        for (const char* k : {"username", "password", "totp"}) login[k] = valore(pezzi, *perValori, b);
        login["uris"] = Json::array({Json{{"uri", valore(pezzi, *perValori, b)}}});
        c["login"] = login;
        Json campi = Json::array();
        for (int f = 0; f < 2; ++f) {
            Json campo = Json::object();
            campo["name"] = valore(pezzi, *perValori, b);
            campo["value"] = valore(pezzi, *perValori, b);
            campi.push_back(campo);
        }
        c["fields"] = campi;
        if (i == 3) c["deletedDate"] = "2026-01-02T00:00:00Z";
        if (i != 3) nomiAttesi.emplace_back(diOrg, i == 2 ? std::nullopt : nome);
        cifrate.push_back(c);
    }
    s["ciphers"] = cifrate;

    ChiaviOrganizzazioni chiavi;
    NomiRaccolte nomi;
    std::vector<Voce> voci;
    try {
        voci = Vault::decifraSyncQui(s, b.utenteCondivisa, chiavi, nomi);
    } catch (const std::exception&) {
        return;
    }
    controllaVoci(voci, chiavi, nomi);
    // Items of an organisation whose key this device could not open stay out; the others all come.
    const bool o1 = std::any_of(chiavi.begin(), chiavi.end(), [](const auto& k) { return k.first == "o1"; });
    if ((flag & 1) && (!o1 || chiavi.size() != 1 || !_uguali(chiavi[0].second->vista(), b.org.vista())))
        guasto("chiave dell'organizzazione o1");
    std::size_t j = 0;
    for (const auto& [diOrg, nome] : nomiAttesi) {
        if (diOrg && !o1) continue;
        if (j >= voci.size()) guasto("voci perse");
        if (nome && !nome->empty() && voci[j].nome != *nome) guasto("nome letto male");
        ++j;
    }
    if (j != voci.size()) guasto("voci in più");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    static Base b;
    if (n < 1) return 0;
    const std::string_view resto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    const std::span<const unsigned char> byteResto(dati + 1, n - 1);
    try {
        switch (dati[0] % 6) {
            case 0: {
                const std::string chiuso = enc2(resto, b.utente.vista());
                if (comeTesto(dec2(chiuso, b.utente.vista())) != resto) guasto("enc2 + dec2 non restituisce il testo");
                (void)dec2(resto, b.utente.vista());
                break;
            }
            case 1:
                (void)dec2Segreto(resto, b.utente.vista());
                break;
            case 2:
                (void)decRsa(resto, *b.rsa);
                break;
            case 3: {
                const ChiaveRsa k = chiavePrivataPkcs8(byteResto);
                (void)decRsa(b.orgSha1, k);
                break;
            }
            case 4: {
                const Json risposta = analizzaJson(resto);
                ChiaviOrganizzazioni chiavi;
                NomiRaccolte nomi;
                controllaVoci(Vault::decifraSyncQui(risposta, b.utenteCondivisa, chiavi, nomi), chiavi, nomi);
                break;
            }
            default:
                scheletro(resto, b);
        }
    } catch (const std::exception&) {
        // A refusal of the client: a valid outcome.
    }
    return 0;
}
