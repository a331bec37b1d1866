// The engine of the application state: creating it, starting it, forwarding its events.
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/evento.h"
#include "core/motore/fiducia_tls.h"
#include "core/motore/motore.h"
#include "core/proto/protocollo.h"

namespace olmavanti {

std::shared_ptr<Motore> AppStato::_creaMotore() {
    std::optional<std::string> genesi;
    if (auto it = config().find("genesi"); it != config().end() && it->is_string()) genesi = it->get<std::string>();
    auto m =
        std::make_shared<Motore>(_archivio, genesi, _io, nome().toStdString(), postino().toStdString(), sodio(), vault);
    // A self-signed relay: its certificate pinned by fingerprint (a malformed pin stops here).
    if (auto it = config().find("postino_impronta"); it != config().end() && it->is_string())
        m->improntaPostino = leggiImpronta(it->get<std::string>());
    return m;
}

QCoro::Task<void> AppStato::_avviaMotore() {
    // An engine made while creating or joining a group is reused.
    if (!motore) motore = _creaMotore();
    // One subscription: errors become `errore`, every event is re-broadcast in order.
    QObject::disconnect(_ascoltoMotore);
    _ascoltoMotore = connect(motore.get(), &Motore::evento, this, [this](std::shared_ptr<const Evento> e) {
        if (const auto* err = come<EvErrore>(*e)) errore = QString::fromStdString(err->messaggio);
        QMetaObject::invokeMethod(
            this, [this, e] { Q_EMIT evento(e); }, Qt::QueuedConnection);
        notifica();
    });
    // Loads the stored data and starts the connection loop without waiting for it.
    co_await motore->avvia();
    fase = Fase::pronto;
    notifica();
    // Every start re-applies the stored choice: a first start switches it on, and an entry
    // removed by hand or pointing at an older path is repaired.
    co_await preparaAvvioAutomatico();
}

std::optional<QString> AppStato::_emailDelMotore() const {
    if (!motore) return std::nullopt;
    if (auto e = motore->miaEmail()) return QString::fromStdString(*e);
    return std::nullopt;
}

}  // namespace olmavanti
