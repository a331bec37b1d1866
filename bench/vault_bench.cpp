// The vault client against its floors, measured in the same run:
// - decifraSync of a 5,000-item sync vs parsing the same JSON plus the same decryptions alone;
// - trova over 10,000 items;
// - the master key with 600,000 iterations vs OpenSSL's PBKDF2 alone.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

using namespace olmavanti;

namespace {

// A fixed 64-byte key, built once, where byte i is (i × 7 + 1) mod 256; for example, byte 40 is
// 281 mod 256 = 25. soloCrypto uses its first 32 bytes for AES and its last 32 for HMAC.
const Bytes& chiaveUtente() {
    static const Bytes k = [] {
        Bytes b(64);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
        return b;
    }();
    return k;
}

// Builds, once, the text of a sync reply with 5000 ciphers, each with five values encrypted by
// enc2 under the user key. Both sides of the comparison parse this same cached string.
const std::string& testoSync() {
    static const std::string s = [] {
        const Bytes& k = chiaveUtente();
        Json cifrate = Json::array();
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            Json c = {{"id", "id-" + n},
                      {"organizationId", nullptr},
                      {"revisionDate", "2024-05-01T10:00:00.000Z"},
                      {"name", enc2("progetto/servizio " + n + " — chiave API", k)},
                      {"notes", enc2("Si ruota: dashboard — poi aggiorna questa voce " + n, k)},
                      {"fields", Json::array()},
                      {"login",
                       {{"username", enc2("utente" + n + "@example.com", k)},
                        {"password", enc2("una-password-abbastanza-lunga-" + n, k)},
                        {"totp", nullptr},
                        {"uris", {{{"match", nullptr}, {"uri", enc2("https://servizio" + n + ".example.com/", k)}}}}}},
                      {"deletedDate", nullptr}};
            cifrate.push_back(std::move(c));
        }
        return Json{{"profile", {{"organizations", Json::array()}}},
                    {"collections", Json::array()},
                    {"ciphers", std::move(cifrate)}}
            .dump();
    }();
    return s;
}

// The floor: parse, then open every encrypted value with bare OpenSSL calls.
std::size_t soloCrypto(const std::string& testo) {
    // The OpenSSL objects are static, so only the first call pays to fetch them. The HMAC context
    // gets its SHA-256 digest once and is re-keyed for each value.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    static EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    static EVP_MAC_CTX* m = [] {
        EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
        char d[] = "SHA256";
        OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, d, 0), OSSL_PARAM_construct_end()};
        EVP_MAC_CTX_set_params(c, p);
        return c;
    }();
    static EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    const Bytes& k = chiaveUtente();
    const Json j = Json::parse(testo);
    std::size_t totale = 0;
    unsigned char iv[16], ct[512], tag[32], calcolato[32], pt[512];
    // Skips non-strings such as null. It skips the first two characters of the string, then
    // base64-decodes the IV up to the first '|', the ciphertext between the first and last '|',
    // and the MAC after the last '|'.
    auto apri = [&](const Json& v) {
        if (!v.is_string()) return;
        const std::string& s = v.get_ref<const std::string&>();
        const std::size_t a = s.find('|'), b = s.rfind('|');
        std::size_t liv = 0, lct = 0, ltag = 0;
        sodium_base642bin(iv, 16, s.data() + 2, a - 2, nullptr, &liv, nullptr, sodium_base64_VARIANT_ORIGINAL);
        sodium_base642bin(ct, sizeof ct, s.data() + a + 1, b - a - 1, nullptr, &lct, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        sodium_base642bin(tag, 32, s.data() + b + 1, s.size() - b - 1, nullptr, &ltag, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        std::size_t n = 0;
        // The MAC covers the IV followed by the ciphertext, keyed with the second half of the key.
        // A mismatch aborts the process, so a bad value cannot pass silently as a fast one.
        EVP_MAC_init(m, k.data() + 32, 32, nullptr);
        EVP_MAC_update(m, iv, 16);
        EVP_MAC_update(m, ct, lct);
        EVP_MAC_final(m, calcolato, &n, 32);
        if (sodium_memcmp(calcolato, tag, 32) != 0) std::abort();
        int n1 = 0, n2 = 0;
        EVP_DecryptInit_ex2(c, aes, k.data(), iv, nullptr);
        EVP_DecryptUpdate(c, pt, &n1, ct, static_cast<int>(lct));
        EVP_DecryptFinal_ex(c, pt + n1, &n2);
        // The plaintext byte total is returned so that the decryption work cannot be optimised
        // away.
        totale += static_cast<std::size_t>(n1 + n2);
    };
    // Five values per item, so each call opens 5000 × 5 = 25,000 values.
    for (const Json& x : j["ciphers"]) {
        apri(x["name"]);
        apri(x["notes"]);
        apri(x["login"]["username"]);
        apri(x["login"]["password"]);
        apri(x["login"]["uris"][0]["uri"]);
    }
    return totale;
}

// The client's own path: Vault::_json on a 200 reply, then decifraSyncQui with the same key and no
// organisation keys or collection names. It returns the number of items.
std::size_t conDecifraSync(const std::string& testo) {
    static const Chiave64 k = std::make_shared<const Segreto>(chiaveUtente().data(), 64);
    ChiaviOrganizzazioni chiavi;
    NomiRaccolte nomi;
    const Json j = Vault::_json(RispostaHttp{200, testo});
    return Vault::decifraSyncQui(j, k, chiavi, nomi).size();
}

void BM_SoloCrypto(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(soloCrypto(testoSync()));
}
void BM_DecifraSync(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(conDecifraSync(testoSync()));
}

// Filled only on the first call. It holds 10,000 items spread over 50 projects by i % 50, each
// with only an id, name, organisation and URI.
Vault& vaultGrande() {
    static Vault v("b", "bench", "http://127.0.0.1:1");
    if (v.voci.empty()) {
        for (int i = 0; i < 10000; ++i) {
            Voce x;
            x.id = std::to_string(i);
            x.nome = "progetto" + std::to_string(i % 50) + "/servizio " + std::to_string(i) + " — chiave API";
            x.organizzazione = "o";
            x.uri = "https://servizio" + std::to_string(i) + ".example.com";
            v.voci.push_back(std::move(x));
        }
    }
    return v;
}

// 9999 % 50 = 49, so this exact name is the last item in the vault.
void BM_TrovaEsatto(benchmark::State& s) {
    Vault& v = vaultGrande();
    for (auto _ : s) benchmark::DoNotOptimize(v.trova("progetto49/servizio 9999 — chiave API", std::nullopt, true));
}
void BM_TrovaPerProgetto(benchmark::State& s) {
    Vault& v = vaultGrande();
    // A partial name, trailing space included, restricted to the project of the item looked up
    // exactly above.
    for (auto _ : s) benchmark::DoNotOptimize(v.trova("servizio 9999 ", "progetto49", true));
}

const char* const kPassword = "correct horse battery staple";
const char* const kEmail = "alice@example.com";

// PBKDF2-HMAC-SHA256 with the password, the email as salt, 600,000 iterations and a 32-byte
// output: the same inputs as the masterKeyQui call in BM_MasterKey.
void pbkdf2Solo() {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::strlen(kPassword)),
                      reinterpret_cast<const unsigned char*>(kEmail), static_cast<int>(std::strlen(kEmail)), 600000,
                      EVP_sha256(), 32, out);
    benchmark::DoNotOptimize(out);
}
void BM_Pbkdf2Solo(benchmark::State& s) {
    for (auto _ : s) pbkdf2Solo();
}
void BM_MasterKey(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(masterKeyQui(kPassword, kEmail, 600000));
}

BENCHMARK(BM_SoloCrypto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecifraSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrovaEsatto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrovaPerProgetto)->Unit(benchmark::kMicrosecond);
// Fixed at 5 iterations, since each one runs 600,000 hash rounds.
BENCHMARK(BM_Pbkdf2Solo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MasterKey)->Unit(benchmark::kMillisecond)->Iterations(5);

// Median of alternating runs, so both sides see the same machine load.
template <class A, class B>
double rapporto(A misurata, B base, int giri) {
    // Each round runs the baseline and then the measured function, and the result is the median of
    // one over the median of the other. With 15 rounds each median is element 7; medians of 120 ms
    // and 80 ms give 1.5.
    std::vector<double> ra, rb;
    for (int i = 0; i < giri; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        base();
        auto t1 = std::chrono::steady_clock::now();
        misurata();
        auto t2 = std::chrono::steady_clock::now();
        rb.push_back(std::chrono::duration<double>(t1 - t0).count());
        ra.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::sort(ra.begin(), ra.end());
    std::sort(rb.begin(), rb.end());
    return ra[ra.size() / 2] / rb[rb.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the vault's HTTP client wants one
    Sodio::contesto();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The ratios are measured again here, outside the benchmark library, with 15 and 7 alternating
    // rounds, and printed against their targets.
    const double sync = rapporto([] { conDecifraSync(testoSync()); }, [] { soloCrypto(testoSync()); }, 15);
    const double master = rapporto([] { masterKeyQui(kPassword, kEmail, 600000); }, [] { pbkdf2Solo(); }, 7);
    std::printf("rapporto decifraSync / (parse + crypto sola), 5000 voci: %.3f (obiettivo <= 1.5)\n", sync);
    std::printf("rapporto masterKey / PBKDF2 di OpenSSL, 600000 iterazioni: %.3f (obiettivo <= 1.05)\n", master);
    benchmark::Shutdown();
    return 0;
}
