// The vault session of the application state: building the client, restoring the saved
// session at start-up, unlocking and locking.
#include <sodium.h>
#include <QLoggingCategory>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "app/predefiniti.h"
#include "core/motore/motore.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logAppVault, "olmavanti.app.vault")

namespace {

const QString kVoceVault = QStringLiteral("vault");

std::string testoConfigurato(const Json& config, const char* chiave, const std::string& predefinito) {
    auto it = config.find(chiave);
    return it != config.end() && it->is_string() ? it->get<std::string>() : predefinito;
}

// Wipes copies of secrets held in ordinary memory once they have served. A shared QString is
// detached first, so only this copy is touched.
void cancella(std::string& s) {
    sodium_memzero(s.data(), s.size());
}
void cancella(QString& s) {
    if (!s.isEmpty()) sodium_memzero(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
}
void cancella(Json& j, const char* chiave) {
    if (auto it = j.find(chiave); it != j.end() && it->is_string()) cancella(it->get_ref<std::string&>());
}

// Wipes on every way out of a scope, exceptions included.
template <class F>
struct AllUscita {
    F f;
    ~AllUscita() { f(); }
};
template <class F>
AllUscita(F) -> AllUscita<F>;

// The saved session item; absent or unreadable counts as an empty object.
Json letturaVoce(const std::optional<QString>& testo) {
    if (!testo) return Json::object();
    try {
        Json j = analizzaJson(testo->toStdString());
        if (j.is_object()) return j;
    } catch (const Json::exception&) {
    }
    qCWarning(logAppVault) << "sessione del vault salvata non leggibile: ignorata";
    return Json::object();
}

// Rewrites the stored session with the vault's current refresh token (the server rotated it),
// when a session is stored at all: after a lock nothing is written back.
QCoro::Task<void> salvaRinnovo(std::shared_ptr<ArchivioApp> archivio, std::weak_ptr<Vault> debole) {
    try {
        const std::optional<QString> letta = co_await archivio->leggi(kVoceVault, true);
        Json salvata = letturaVoce(letta);
        const AllUscita pulisci{[&] {
            cancella(salvata, "refresh");
            cancella(salvata, "chiave");
        }};
        const std::shared_ptr<Vault> v = debole.lock();
        if (!v || !v->credenziali || !salvata.contains("refresh") || salvata["refresh"].is_null()) co_return;
        cancella(salvata, "refresh");
        salvata["refresh"] = v->credenziali->refresh;
        std::string testo = salvata.dump();
        QString daScrivere = QString::fromStdString(testo);
        cancella(testo);
        const AllUscita pulisciTesto{[&] { cancella(daScrivere); }};
        co_await archivio->scrivi(kVoceVault, daScrivere, true);
    } catch (const std::exception& e) {
        qCWarning(logAppVault).noquote() << "nuovo token del vault non salvato:" << e.what();
    }
}

}  // namespace

void AppStato::_nuovoVault() {
    // The old client (and with it its keys, once nothing else holds them) goes away.
    vault = std::make_shared<Vault>(testoConfigurato(config(), "device_id", ""),
                                    "Olmavanti \xC2\xB7 " + nome().toStdString(),
                                    testoConfigurato(config(), "vault", predefiniti::kVault));
    vault->rinnovoCambiato = [archivio = _archivio, debole = std::weak_ptr<Vault>(vault)] {
        [[maybe_unused]] auto compito = salvaRinnovo(archivio, debole);
    };
}

QCoro::Task<void> AppStato::_ripristinaVault() {
    const std::optional<QString> testo = co_await archivio().leggi(kVoceVault, true);
    if (!testo) co_return;
    Json salvata = letturaVoce(testo);
    const AllUscita pulisci{[&] {
        cancella(salvata, "refresh");
        cancella(salvata, "chiave");
    }};
    auto refresh = salvata.find("refresh");
    auto chiave = salvata.find("chiave");
    if (refresh == salvata.end() || refresh->is_null() || chiave == salvata.end() || chiave->is_null()) co_return;
    std::shared_ptr<Vault> v = vault;  // kept alive across the awaits
    try {
        if (!refresh->is_string() || !chiave->is_string()) throw ErroreVault("sessione salvata non leggibile");
        Bytes byte;
        try {
            byte = base64Decodifica(chiave->get_ref<const std::string&>());
        } catch (const std::invalid_argument&) {
            throw ErroreVault("sessione salvata non leggibile");
        }
        auto segreto = std::make_shared<const Segreto>(byte.data(), byte.size());
        sodium_memzero(byte.data(), byte.size());
        if (segreto->size() != 64) throw ErroreVault("sessione salvata non leggibile");
        Credenziali c;
        c.refresh = refresh->get<std::string>();
        c.scadenza = 0;
        c.chiave = std::move(segreto);
        if (auto r = salvata.find("ricorda"); r != salvata.end() && r->is_string()) c.ricorda = r->get<std::string>();
        v->credenziali = std::move(c);
        co_await v->sincronizza();
    } catch (const std::exception& e) {
        v->credenziali.reset();
        errore = QStringLiteral("vault: ") + QString::fromStdString(e.what());
        qCWarning(logAppVault).noquote() << *errore;
    }
}

QCoro::Task<void> AppStato::sbloccaVault(QString email, QString password, std::optional<QString> codice) {
    errore.reset();
    std::shared_ptr<Vault> v = vault;
    try {
        const std::optional<QString> letta = co_await archivio().leggi(kVoceVault, true);
        const Json salvata = letturaVoce(letta);
        std::optional<std::string> ricorda;
        if (auto r = salvata.find("ricorda"); r != salvata.end() && r->is_string()) ricorda = r->get<std::string>();
        std::optional<std::string> cod;
        if (codice) cod = codice->toStdString();
        // toStdString would leave its UTF-8 intermediate behind in freed memory.
        QByteArray utf8 = password.toUtf8();
        std::string pw(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
        cancella(password);
        // Also when the login fails: the copy must not outlive the call.
        const AllUscita pulisci{[&] { cancella(pw); }};
        const std::string mail = email.toStdString();
        const Credenziali c = co_await v->accedi(mail, pw, cod, ricorda);
        cancella(pw);
        config()["email"] = email.toStdString();
        co_await _salvaConfig();
        Json sessione = Json::object();
        sessione["refresh"] = c.refresh;
        std::string chiave = base64(c.chiave->vista());
        sessione["chiave"] = chiave;
        sodium_memzero(chiave.data(), chiave.size());
        sessione["ricorda"] = c.ricorda ? Json(*c.ricorda) : Json(nullptr);
        std::string testo = sessione.dump();
        cancella(sessione, "refresh");
        cancella(sessione, "chiave");
        QString daScrivere = QString::fromStdString(testo);
        cancella(testo);
        const AllUscita pulisciTesto{[&] { cancella(daScrivere); }};
        co_await archivio().scrivi(kVoceVault, daScrivere, true);
        co_await v->sincronizza();
        // The engine deposits again what changed and answers what waited for the vault.
        if (auto m = motore) co_await m->aggiornaVault();
    } catch (...) {
        notifica();
        throw;
    }
    notifica();
}

QCoro::Task<void> AppStato::bloccaVault() {
    if (vault) {
        vault->credenziali.reset();
        vault->voci.clear();
        // The organisation keys go too: nothing of the session stays in memory.
        vault->chiaviOrganizzazioni.clear();
        vault->nomiRaccolte.clear();
    }
    // Waiting requests hold a copy of their item: it goes too, and they can only be refused.
    if (motore) motore->vaultBloccato();
    const std::optional<QString> letta = co_await archivio().leggi(kVoceVault, true);
    const Json salvata = letturaVoce(letta);
    Json resta = Json::object();
    auto r = salvata.find("ricorda");
    resta["ricorda"] = r != salvata.end() ? *r : Json(nullptr);
    const QString daScrivere = QString::fromStdString(resta.dump());
    co_await archivio().scrivi(kVoceVault, daScrivere, true);
    notifica();
}

bool AppStato::vaultSbloccato() const {
    return vault && vault->credenziali.has_value();
}

}  // namespace olmavanti
