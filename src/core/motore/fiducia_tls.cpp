/*
 * Turns a configured fingerprint into raw SHA-256 bytes, compares a peer certificate with it, and
 * attaches that check to a QNetworkReply. applicaFiducia hooks two signals. On sslErrors, the
 * errors are ignored only for the pinned certificate. On encrypted, a certificate that validated
 * but is not the pinned one is aborted. In both cases the mismatch message is stored as a property
 * on the reply, and erroreRete later prefers that message over the generic network one.
 */
#include "fiducia_tls.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <stdexcept>

namespace olmavanti {

namespace {
// This name must match the literal used by applicaFiduciaWs in the header.
const char* const kProprieta = "erroreFiducia";
}

QByteArray leggiImpronta(const std::string& testo) {
    QByteArray hex;
    bool buona = true;
    for (char c : testo) {
        // Colons and spaces are skipped, so "AB:CD…" and "abcd…" read the same. 64 hex digits
        // become 32 bytes.
        if (c == ':' || c == ' ') continue;
        buona = buona && std::isxdigit(static_cast<unsigned char>(c));
        hex.append(c);
    }
    if (!buona || hex.size() != 64)
        throw std::invalid_argument(
            "impronta del certificato non valida: servono le 64 cifre esadecimali dello "
            "SHA-256 del certificato (openssl x509 -noout -fingerprint -sha256)");
    return QByteArray::fromHex(hex);
}

std::string erroreImpronta(const QSslCertificate& visto) {
    return "il certificato del postino non è quello fissato nella configurazione (il suo SHA-256 è " +
           visto.digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString() + ")";
}

bool certificatoFissato(const QSslCertificate& c, const QByteArray& impronta) {
    // A null certificate never matches.
    return !c.isNull() && c.digest(QCryptographicHash::Sha256) == impronta;
}

QList<QSslError> erroriDaIgnorare(const QList<QSslError>& errori, const QSslCertificate& c,
                                  const std::optional<QByteArray>& impronta) {
    // With no pin or no match, the list is empty, so every TLS error still fails the connection.
    if (!impronta || !certificatoFissato(c, *impronta)) return {};
    return errori;
}

void applicaFiducia(QNetworkReply* r, const std::optional<QByteArray>& impronta) {
    if (!impronta) return;
    // The lambdas capture a copy of the pin, so they outlive the caller's optional.
    const QByteArray pin = *impronta;
    QObject::connect(r, &QNetworkReply::sslErrors, r, [r, pin](const QList<QSslError>& errori) {
        const QSslCertificate c = r->sslConfiguration().peerCertificate();
        if (certificatoFissato(c, pin))
            r->ignoreSslErrors(errori);
        else
            r->setProperty(kProprieta, QString::fromStdString(erroreImpronta(c)));
    });
    // A certificate the authorities trust is still not the pinned one.
    QObject::connect(r, &QNetworkReply::encrypted, r, [r, pin] {
        const QSslCertificate c = r->sslConfiguration().peerCertificate();
        if (certificatoFissato(c, pin)) return;
        r->setProperty(kProprieta, QString::fromStdString(erroreImpronta(c)));
        // The message is stored before the abort, so the failed reply already carries it when
        // erroreRete reads it.
        r->abort();
    });
}

std::string erroreRete(const QObject* r, const QString& predefinito) {
    const QVariant e = r->property(kProprieta);
    // If no mismatch was recorded, the caller's default message is returned.
    return (e.isValid() ? e.toString() : predefinito).toStdString();
}

}  // namespace olmavanti
