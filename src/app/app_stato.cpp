/*
 * Holds the app's shared state (libsodium context, protocol, storage, device signing key and
 * configuration JSON) and runs startup through one fixed sequence of awaited steps. The accessors
 * assert pointers that only startup sets, so they may be used only after the matching step has
 * run. Startup failures become the `errore` text rather than exceptions. Listeners hear of every
 * change through the `cambiato` signal. Names, relay and email are read from the configuration
 * with fallbacks, so they work on an empty one.
 */
#include "app/app_stato.h"

#include "app/testi_app.h"

#include <sodium.h>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "app/predefiniti.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"
#include "piattaforma/apri_pagina.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/installa_aggiornamento.h"
#include "piattaforma/sistema.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logApp, "olmavanti.app")

namespace {

// Only a present string value counts; a number, null, object or missing key gives nullopt, so
// callers fall back to their defaults.
std::optional<QString> testoConfig(const Json& config, const char* chiave) {
    auto it = config.find(chiave);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// Starting from an empty object lets nome(), postino() and the others answer with defaults before
// startup has read the stored configuration.
AppStato::AppStato() : _config(std::make_unique<Json>(Json::object())) {}

AppStato::~AppStato() = default;

// Precondition: `_sodio` was set by `_passiAvvio`; Q_ASSERT checks this only in debug builds.
const Sodio& AppStato::sodio() const {
    Q_ASSERT(_sodio);
    return *_sodio;
}
Protocollo& AppStato::p() const {
    Q_ASSERT(_p);
    return *_p;
}
ArchivioApp& AppStato::archivio() const {
    Q_ASSERT(_archivio);
    return *_archivio;
}
const Firmatario& AppStato::io() const {
    Q_ASSERT(_io);
    return *_io;
}

QCoro::Task<void> AppStato::avvia() {
    return avvia(QString());
}

// An exception from any step stops startup there and skips the later steps. `notifica` runs on
// success and on failure alike, so listeners always see the outcome.
QCoro::Task<void> AppStato::avvia(QString cartella) {
    try {
        co_await _passiAvvio(cartella);
    } catch (const std::exception& e) {
        errore = QStringLiteral("avvio: ") + QString::fromStdString(e.what());
        qCWarning(logApp).noquote() << *errore;
    }
    notifica();
}

// The order is required: the protocol needs the sodium context, the seed needs storage, the public
// record needs `_io`, and the engine needs the loaded configuration.
QCoro::Task<void> AppStato::_passiAvvio(QString cartella) {
    // 1-2. libsodium and the protocol.
    _sodio = &Sodio::contesto();
    _p = std::make_unique<Protocollo>(*_sodio);
    // 3. Storage.
    _archivio = co_await ArchivioApp::apri(cartella);
    // 4-5. The device seed: created once, kept only in the secure storage.
    // Awaited calls get named arguments: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    const QString nomeSeme = QStringLiteral("dispositivo_seme");
    std::optional<QString> seme = co_await _archivio->leggi(nomeSeme, true);
    if (!seme) {
        Segreto nuovo(32);
        randombytes_buf(nuovo.data(), nuovo.size());
        // A missing seed is replaced by 32 fresh random bytes, stored as base64url text so later
        // starts rebuild the same key.
        seme = QString::fromStdString(b64u(nuovo.vista()));
        co_await _archivio->scrivi(nomeSeme, *seme, true);
    }
    {
        QByteArray testo = seme->toUtf8();
        // The text copies of the seed go as soon as the key is made (also when it is unreadable).
        auto cancellaTesti = [&] {
            // QString::size counts QChars, so the byte length is size times sizeof(QChar); for
            // example, 44 characters span 88 bytes.
            if (!seme->isEmpty()) sodium_memzero(seme->data(), static_cast<std::size_t>(seme->size()) * sizeof(QChar));
            if (!testo.isEmpty()) sodium_memzero(testo.data(), static_cast<std::size_t>(testo.size()));
            // Resetting the optional keeps any later code from reading the wiped text.
            seme.reset();
        };
        try {
            Bytes byte = ub64u(std::string_view(testo.constData(), static_cast<std::size_t>(testo.size())));
            // The decoded seed is copied into a `Segreto` and the plain `Bytes` buffer is wiped,
            // so only the guarded copy remains.
            Segreto guardato(byte.data(), byte.size());
            sodium_memzero(byte.data(), byte.size());
            _io = Firmatario::daSeme(*_sodio, guardato.vista());
        } catch (...) {
            // An unreadable seed still has its text copies wiped before the error propagates and
            // ends startup.
            cancellaTesti();
            throw;
        }
        cancellaTesti();
    }
    // 6. The public record, rewritten at every start.
    Json pub = Json::object();
    pub["pub"] = _io->pub();
    pub["codice"] = codiceAbbinamento(_io->pub());
    const QString nomePub = QStringLiteral("dispositivo_pub");
    const QString testoPub = QString::fromStdString(pub.dump());
    co_await _archivio->scrivi(nomePub, testoPub);
    // 7. Configuration; absent counts as "{}".
    const QString nomeConf = QStringLiteral("config");
    const std::optional<QString> testoConf = co_await _archivio->leggi(nomeConf);
    // An absent configuration parses as an empty object; a stored array or scalar is refused by
    // the check below, ending startup.
    Json conf = analizzaJson(testoConf ? testoConf->toStdString() : std::string("{}"));
    if (!conf.is_object()) throw std::runtime_error("la configurazione non è un oggetto JSON");
    *_config = std::move(conf);
    // Notifications and the tray speak the language chosen here, or the system's.
    impostaLinguaAppDa(testoConfig(*_config, "lingua"));
    // Plain http to another computer only when the person asked for it.
    const auto inChiaro = _config->find("http_in_chiaro");
    // Only a JSON boolean true enables plain http; the string "true" does not.
    consentiHttpInChiaro(inChiaro != _config->end() && inChiaro->is_boolean() && inChiaro->get<bool>());
    // 8-9.
    if (!_config->contains("device_id") || (*_config)["device_id"].is_null())
        (*_config)["device_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Saving right after filling `device_id` keeps the generated identifier stable across later
    // starts.
    co_await _salvaConfig();
    // 10. The vault client and the saved login.
    _nuovoVault();
    co_await _ripristinaVault();
    // 11. The engine, when the device belongs to a group.
    if (!_config->contains("genesi") || (*_config)["genesi"].is_null()) {
        // With no genesis, or a null one, the engine is not started and the app waits in the
        // configuration phase.
        fase = Fase::configurazione;
    } else {
        co_await _avviaMotore();
    }
}

QCoro::Task<void> AppStato::_salvaConfig() {
    const QString nome = QStringLiteral("config");
    const QString testo = QString::fromStdString(_config->dump());
    co_await archivio().scrivi(nome, testo);
}

QMetaObject::Connection AppStato::ascoltaCambi(QObject* contesto, std::function<void()> f) {
    return connect(this, &AppStato::cambiato, contesto, std::move(f));
}

std::int64_t AppStato::ora() const {
    return adesso();
}

QCoro::Task<bool> AppStato::apriPagina(QString indirizzo) {
    return ApriPagina::apri(std::move(indirizzo));
}

bool AppStato::puoInstallare() {
    return _installazione()->puoInstallare();
}

void AppStato::notifica() {
    Q_EMIT cambiato();
}

void AppStato::conValore(const Voce& voce, std::string_view nome,
                         const std::function<void(std::string_view)>& usa) const {
    // The opened value lives only for the `usa` call, so the string_view it receives must not be
    // kept past it.
    if (const std::optional<Segreto> valore = voce.apriValore(nome)) usa(valore->testo());
}

QString AppStato::nome() const {
    if (auto n = testoConfig(*_config, "nome")) return *n;
    return nomePredefinito();
}

QString AppStato::nomePredefinito() const {
    std::optional<QString> chi = collega();
    if (!chi) chi = _emailDelMotore();
    if (!chi) chi = nomeAccount();
    QString parte = chi.value_or(QString());
    const qsizetype chiocciola = parte.indexOf(QLatin1Char('@'));
    if (chiocciola >= 0) parte = parte.left(chiocciola);
    parte = parte.trimmed();
    // Nobody to name: the machine alone, not "PC di  (…)".
    if (parte.isEmpty()) return QStringLiteral("PC (") + QSysInfo::machineHostName() + QStringLiteral(")");
    return QStringLiteral("PC di ") + parte + QStringLiteral(" (") + QSysInfo::machineHostName() + QStringLiteral(")");
}

QString AppStato::postino() const {
    return testoConfig(*_config, "postino").value_or(QString::fromLatin1(predefiniti::kPostino));
}

std::optional<QString> AppStato::collega() const {
    return testoConfig(*_config, "persona");
}

QString AppStato::emailVault() const {
    // The email comes from the config's "email", else the linked person, else the built-in
    // default.
    if (auto e = testoConfig(*_config, "email")) return *e;
    if (auto c = collega()) return *c;
    return QString::fromLatin1(predefiniti::kEmailVault);
}

}  // namespace olmavanti
