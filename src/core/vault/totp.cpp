// One-time codes (TOTP over HOTP truncation) from a bare base32 secret or an otpauth:// URI.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <utility>

#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti {

namespace {

// Decimal integer in the manner of a lenient parser: surrounding blanks allowed, else nothing.
std::optional<long long> intero(const QString& s) {
    // Trims the text and parses it in base 10. Any leftover character makes it fail: " 60 " gives
    // 60, while "60s" or an empty text gives nothing. Qt also reports a failure when the value
    // does not fit in a long long.
    bool ok = false;
    const long long v = s.trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

// Query parameters, decoded as URI query components ("+" is a blank); the last one wins.
std::optional<QString> parametro(const QString& query, const QString& nome) {
    // Splits the query on '&' and skips empty pieces. A piece without '=' counts as a name with an
    // empty value. Every matching pair overwrites the previous one, so "secret=A&secret=B" yields
    // "B".
    std::optional<QString> trovato;
    for (const QString& coppia : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype uguale = coppia.indexOf(QLatin1Char('='));
        QString chiave = uguale < 0 ? coppia : coppia.left(uguale);
        QString valore = uguale < 0 ? QString() : coppia.mid(uguale + 1);
        chiave.replace(QLatin1Char('+'), QLatin1Char(' '));
        valore.replace(QLatin1Char('+'), QLatin1Char(' '));
        if (QUrl::fromPercentEncoding(chiave.toUtf8()) == nome) trovato = QUrl::fromPercentEncoding(valore.toUtf8());
    }
    return trovato;
}

}  // namespace

// Uppercases the input, so lowercase secrets are accepted. Blanks, '=' and '-' are skipped. Each
// symbol adds 5 bits to the accumulator, and the top 8 bits are emitted once at least 8 are held.
// For example, "ME" is M=12 then E=4: the accumulator becomes (12<<5)|4 = 388 with 10 bits, so it
// emits 388>>2 = 97 and keeps 2 bits. Fewer than 8 bits left at the end are dropped.
Bytes _base32Decodifica(std::string_view segreto) {
    static const std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    Bytes out;
    std::uint32_t accumulo = 0;
    int bit = 0;
    QString testo = QString::fromUtf8(segreto.data(), static_cast<qsizetype>(segreto.size())).toUpper();
    out.reserve(segreto.size() * 5 / 8 + 1);  // no reallocation leaves a part of the key behind
    struct Cancella {
        QString& t;
        ~Cancella() {
            if (!t.isEmpty()) sodium_memzero(t.data(), static_cast<std::size_t>(t.size()) * sizeof(QChar));
        }
    } cancella{testo};
    for (const QChar c : std::as_const(testo)) {
        if (c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('-')) continue;
        const std::size_t i =
            c.unicode() < 128 ? alfabeto.find(static_cast<char>(c.unicode())) : std::string_view::npos;
        // Any character outside the alphabet, including non-ASCII ones, wipes the bytes decoded so
        // far before throwing.
        if (i == std::string_view::npos) {
            sodium_memzero(out.data(), out.size());
            throw ErroreVault("segreto TOTP non valido");
        }
        accumulo = (accumulo << 5) | static_cast<std::uint32_t>(i);
        bit += 5;
        if (bit >= 8) {
            out.push_back(static_cast<unsigned char>((accumulo >> (bit - 8)) & 0xFF));
            bit -= 8;
        }
        // Keeps only the bits not yet emitted, so the accumulator never holds more than 12 bits
        // and cannot overflow.
        accumulo &= (1u << bit) - 1;
    }
    return out;
}

// An absent secret yields no code.
std::optional<std::string> totpAdesso(const std::optional<std::string>& totp, std::optional<std::int64_t> quando) {
    if (!totp) return std::nullopt;
    return totpDalSegreto(*totp, quando);
}

// An empty secret yields no code. Otherwise the text is either an otpauth URI or a bare base32
// secret, with defaults of 30 s, 6 digits and SHA-1.
std::optional<std::string> totpDalSegreto(std::string_view totp, std::optional<std::int64_t> quando) {
    if (totp.empty()) return std::nullopt;
    QString segreto = QString::fromUtf8(totp.data(), static_cast<qsizetype>(totp.size()));
    // The texts derived here from the secret are wiped whatever the outcome.
    struct Cancella {
        QString& s;
        ~Cancella() {
            if (!s.isEmpty()) sodium_memzero(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
        }
    } cancella{segreto};
    long long periodo = 30;
    long long cifre = 6;
    const EVP_MD* hash = EVP_sha1();
    // A period or digit count that cannot be parsed falls back to its default. Any algorithm name
    // other than SHA256 or SHA512 keeps SHA-1.
    if (totp.starts_with("otpauth://")) {
        const QUrl uri(segreto, QUrl::StrictMode);
        if (!uri.isValid()) throw std::invalid_argument("URI otpauth non valido");
        const QString query = uri.query(QUrl::FullyEncoded);
        std::optional<QString> s = parametro(query, QStringLiteral("secret"));
        // Wipes the full URI text before it is replaced by the secret parameter alone. A URI with
        // no secret leaves an empty text to decode.
        sodium_memzero(segreto.data(), static_cast<std::size_t>(segreto.size()) * sizeof(QChar));
        segreto = s.value_or(QString());
        if (auto p = parametro(query, QStringLiteral("period"))) periodo = intero(*p).value_or(30);
        if (auto d = parametro(query, QStringLiteral("digits"))) cifre = intero(*d).value_or(6);
        const QString algoritmo =
            parametro(query, QStringLiteral("algorithm")).value_or(QStringLiteral("SHA1")).toUpper();
        if (algoritmo == QLatin1String("SHA256"))
            hash = EVP_sha256();
        else if (algoritmo == QLatin1String("SHA512"))
            hash = EVP_sha512();
    }
    static const std::int64_t potenze[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    // The 0-8 range keeps the index into the powers table in bounds. The zero check keeps the
    // division below defined.
    if (cifre < 0 || cifre > 8) throw std::out_of_range("numero di cifre TOTP fuori dall'intervallo 0-8");
    if (periodo == 0) throw std::domain_error("periodo TOTP nullo");
    QByteArray s = segreto.toUtf8();
    Bytes chiave = _base32Decodifica(std::string_view(s.constData(), static_cast<std::size_t>(s.size())));
    sodium_memzero(s.data(), static_cast<std::size_t>(s.size()));
    struct CancellaChiave {
        Bytes& b;
        ~CancellaChiave() { sodium_memzero(b.data(), b.size()); }
    } cancellaChiave{chiave};
    // The counter is the number of whole periods elapsed. For example, time 59 with a 30 s period
    // gives counter 1.
    const std::int64_t contatore = quando.value_or(adesso()) / periodo;
    // Writes the counter as 8 big-endian bytes, most significant first.
    unsigned char messaggio[8];
    for (int i = 0; i < 8; ++i)
        messaggio[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(contatore) >> (56 - 8 * i));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    static const unsigned char nessuna = 0;
    // The one-byte placeholder gives HMAC a non-null key pointer when the decoded key is empty.
    // The length passed is still 0.
    if (!HMAC(hash, chiave.empty() ? &nessuna : chiave.data(), static_cast<int>(chiave.size()), messaggio, 8, mac, &n))
        throw std::runtime_error("HMAC non riuscito");
    // Dynamic truncation: the low nibble of the last MAC byte picks an offset from 0 to 15. Four
    // bytes are read from there, which stays inside even a 20-byte SHA-1 MAC.
    const int scarto = mac[n - 1] & 0x0F;
    // Masking the first byte with 0x7F clears the top bit, giving a 31-bit value.
    const std::uint32_t valore = (static_cast<std::uint32_t>(mac[scarto] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[scarto + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[scarto + 2]) << 8) | mac[scarto + 3];
    // Reduces the value modulo 10^digits and left-pads it with zeros. For example, 1234 with 6
    // digits becomes "001234".
    std::string codice = std::to_string(valore % potenze[cifre]);
    if (codice.size() < static_cast<std::size_t>(cifre))
        codice.insert(0, static_cast<std::size_t>(cifre) - codice.size(), '0');
    return codice;
}

}  // namespace olmavanti
