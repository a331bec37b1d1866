#pragma once
// What a secret leaves in this process's memory. The secrets a test looks for are random and
// never sit whole in the test's own memory: they are kept masked, and unmasked only into
// guarded buffers that the scan leaves out.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

// AddressSanitizer keeps freed blocks aside and maps terabytes of shadow: a scan of this
// process's memory says nothing there and does not end in time. The normal build runs it.
#if defined(__SANITIZE_ADDRESS__)
#define SALTA_SCANSIONE_CON_ASAN() GTEST_SKIP() << "scansione della memoria non significativa con AddressSanitizer"
#else
#define SALTA_SCANSIONE_CON_ASAN() (void)0
#endif

namespace olmavanti::prova {

constexpr unsigned char kMaschera = 0x5A;
using Mascherato = std::array<unsigned char, 32>;

// 32 random characters from an alphabet that needs no escaping in JSON, masked.
inline Mascherato casualeMascherato() {
    static const char alfabeto[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    Mascherato m{};
    for (unsigned char& c : m)
        c = static_cast<unsigned char>(alfabeto[randombytes_uniform(sizeof alfabeto - 1)]) ^ kMaschera;
    return m;
}

// Appends the unmasked text to `t`, which must already have room for it (no reallocation
// leaves a copy behind); the caller wipes `t`.
inline void aggiungiSmascherato(std::string& t, const Mascherato& m) {
    for (unsigned char c : m) t += static_cast<char>(c ^ kMaschera);
}

// Whether `dati` holds exactly the unmasked text, compared without unmasking it.
inline bool ugualeMascherato(const QByteArray& dati, const Mascherato& m) {
    if (static_cast<std::size_t>(dati.size()) != m.size()) return false;
    unsigned char diversi = 0;
    for (std::size_t i = 0; i < m.size(); ++i)
        diversi |=
            static_cast<unsigned char>(static_cast<unsigned char>(dati[static_cast<qsizetype>(i)]) ^ m[i] ^ kMaschera);
    return diversi == 0;
}

// Where `m` sits in readable memory, in UTF-8 or UTF-16, outside the scan's own buffers.
inline std::vector<std::string> doveSta(const Mascherato& m) {
    const std::size_t n = m.size();
    auto* utf8 = static_cast<unsigned char*>(sodium_malloc(n));
    auto* utf16 = static_cast<unsigned char*>(sodium_malloc(2 * n));
    constexpr std::size_t kBlocco = 1 << 20;
    auto* letto = static_cast<unsigned char*>(sodium_malloc(kBlocco + 2 * n));
    for (std::size_t i = 0; i < n; ++i) {
        utf8[i] = m[i] ^ kMaschera;
        utf16[2 * i] = utf8[i];
        utf16[2 * i + 1] = 0;
    }
    auto nostro = [&](std::uintptr_t a) {
        auto dentro = [a](const void* p, std::size_t l) {
            const auto b = reinterpret_cast<std::uintptr_t>(p);
            return a >= b && a < b + l;
        };
        return dentro(utf8, n) || dentro(utf16, 2 * n) || dentro(letto, kBlocco + 2 * n);
    };
    std::vector<std::string> trovati;
    QFile mappe(QStringLiteral("/proc/self/maps"));
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (!mappe.open(QIODevice::ReadOnly) || mem < 0) {
        trovati.push_back("non riesco a leggere la memoria");
    } else {
        for (const QByteArray& riga : mappe.readAll().split('\n')) {
            const QList<QByteArray> campi = riga.simplified().split(' ');
            if (campi.size() < 5 || campi[1].isEmpty() || campi[1][0] != 'r') continue;
            const QByteArray nome = campi.value(5);
            if (nome == "[vvar]" || nome == "[vsyscall]" || nome == "[vvar_vclock]") continue;
            const QList<QByteArray> estremi = campi[0].split('-');
            const std::uintptr_t inizio = estremi[0].toULongLong(nullptr, 16);
            const std::uintptr_t fine = estremi.value(1).toULongLong(nullptr, 16);
            for (std::uintptr_t da = inizio; da < fine; da += kBlocco) {
                const std::size_t quanti = std::min<std::uintptr_t>(kBlocco + 2 * n, fine - da);
                const ssize_t r = ::pread(mem, letto, quanti, static_cast<off_t>(da));
                if (r <= 0) break;
                for (const auto& [ago, l, come] : {std::tuple{utf8, n, "UTF-8"}, std::tuple{utf16, 2 * n, "UTF-16"}}) {
                    const unsigned char* p = letto;
                    const unsigned char* const ultimo = letto + r;
                    while (p < ultimo) {
                        auto* h =
                            static_cast<const unsigned char*>(memmem(p, static_cast<std::size_t>(ultimo - p), ago, l));
                        if (!h) break;
                        const std::uintptr_t dove = da + static_cast<std::uintptr_t>(h - letto);
                        if (dove < da + kBlocco && !nostro(dove))
                            trovati.push_back(std::string(come) + " a " +
                                              QByteArray::number(qulonglong(dove), 16).toStdString() + " in " +
                                              riga.toStdString());
                        p = h + 1;
                    }
                }
            }
        }
        ::close(mem);
    }
    sodium_memzero(letto, kBlocco + 2 * n);
    sodium_free(letto);
    sodium_free(utf16);
    sodium_free(utf8);
    return trovati;
}

}  // namespace olmavanti::prova
