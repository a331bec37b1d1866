#include "ui/sblocco.h"

#include <sodium.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "app/app_stato.h"
#include "app/predefiniti.h"
#include "core/motore/motore.h"
#include "core/vault/vault.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::u;

Q_LOGGING_CATEGORY(logSblocco, "olmavanti.ui.sblocco")

void cancella(QString& s) {
    if (!s.isEmpty()) sodium_memzero(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
    s.clear();
}

// The text the screen hands over shares its buffer with the field and with the script engine's
// copy of the value: it is wiped in place, for all of them. A static text is not ours to touch.
void cancellaInComune(const QString& s) {
    if (s.isEmpty() || !s.data_ptr().isMutable()) return;
    sodium_memzero(const_cast<QChar*>(s.constData()), static_cast<std::size_t>(s.size()) * sizeof(QChar));
}

}  // namespace

bool titolareQui(const AppStato& stato) {
    return stato.motore ? stato.motore->sonoTitolare() : !stato.collega().has_value();
}

QString nomeVaultCondiviso() {
    const QString email = QString::fromLatin1(predefiniti::kEmailVault);
    return email.left(email.indexOf(QLatin1Char('@')));
}

QString hostVaultPredefinito() {
    return QUrl(QString::fromLatin1(predefiniti::kVault)).host();
}

Sblocco::Sblocco(AppStato& stato, QObject* parent) : QObject(parent), _stato(stato), _email(stato.emailVault()) {}

QString erroreSbloccoInParole(const QString& errore, bool conCodice, const QString& scelta) {
    const QString lingua = scelta.isEmpty() ? linguaSchermi() : scelta;
    static const QString negato = QStringLiteral("accesso negato: ");
    if (!errore.startsWith(negato)) return erroreInParole(errore, lingua);
    auto tx = [&](const char* id) { return olmavanti::tx(id, lingua); };
    const QString motivo = errore.mid(negato.size()).trimmed();
    // The server's own codes ("invalid_username_or_password", "invalid_grant", a bare status)
    // mean nothing to a person: the log keeps them.
    if (motivo.contains(QStringLiteral("invalid_username_or_password"))) return tx("sbPasswordSbagliata");
    // With a code, the password has already passed: what is refused is the code.
    if (conCodice) return tx("sbCodiceSbagliato");
    static const QRegularExpression codice(QStringLiteral("^[A-Za-z0-9_.-]*$"));
    if (codice.match(motivo).hasMatch()) {
        if (motivo.isEmpty() || motivo.startsWith(QStringLiteral("invalid")) || motivo == QStringLiteral("400"))
            return tx("sbPasswordSbagliata");
        return tx("sbRifiutatoSenzaMotivo");
    }
    // A sentence from the server (an account locked, say) says more than ours.
    return tx("sbRifiutato").arg(motivo);
}

QString Sblocco::titolo() const {
    // The account by its full e-mail: its local part alone ("io") reads as a word.
    return titolareQui(_stato) ? tx("sbTitolo").arg(_email) : tx("sbTitoloTuo");
}

QString Sblocco::spiegazione() const {
    if (titolareQui(_stato)) return tx("sbSpiegaTitolare");
    return tx("sbSpiegaCollega").arg(hostVaultPredefinito());
}

QString Sblocco::testoPulsante() const {
    return _chiediCodice ? tx("conferma") : tx("sblocca");
}

Sblocco::~Sblocco() {
    if (_tenuta) cancella(*_tenuta);
}

void Sblocco::sblocca(const QString& email, const QString& password, const QString& codice) {
    // An own buffer, then the one shared with the screen is wiped.
    QString copia(password.constData(), password.size());
    cancellaInComune(password);
    // The field is emptied once read: the attempt with the code uses the password kept for it.
    if (copia.isEmpty() && _chiediCodice && _tenuta) copia = QString(_tenuta->constData(), _tenuta->size());
    [[maybe_unused]] auto t = _sblocca(email, std::move(copia), codice);
}

QCoro::Task<void> Sblocco::_sblocca(QString email, QString password, QString codice) {
    QPointer<Sblocco> io(this);
    _occupato = true;
    _errore.reset();
    Q_EMIT cambiata();
    std::optional<QString> cod;
    if (_chiediCodice) cod = codice.trimmed();
    bool fatto = false;
    bool serveCodice = false;
    QString errore;
    try {
        co_await _stato.sbloccaVault(email.trimmed(), password, cod);
        fatto = true;
    } catch (const Serve2FA&) {
        serveCodice = true;
    } catch (const std::exception& e) {
        errore = QString::fromStdString(e.what());
        qCInfo(logSblocco).noquote() << "sblocco non riuscito:" << errore;
        errore = erroreSbloccoInParole(errore, cod.has_value());
    }
    if (!io) {
        cancella(password);
        co_return;
    }
    // Kept only while the server waits for the code of this very attempt.
    if (_tenuta) cancella(*_tenuta);
    _tenuta.reset();
    if (serveCodice) _tenuta = std::move(password);
    cancella(password);
    if (fatto) {
        _occupato = false;
        Q_EMIT cambiata();
        Q_EMIT sbloccato();
        Q_EMIT chiudi();
        co_return;
    }
    _fallito(serveCodice, serveCodice ? std::nullopt : std::optional<QString>(errore));
}

void Sblocco::_fallito(bool serveCodice, std::optional<QString> errore) {
    if (serveCodice) _chiediCodice = true;
    _errore = std::move(errore);
    _occupato = false;
    Q_EMIT cambiata();
}

}  // namespace olmavanti
