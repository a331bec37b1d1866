#pragma once
// A prepared application state for the screens: an application state that was not started,
// with an engine (not connected) whose ledger view, pending requests, proposals, pairings and
// history are filled by hand. Used by the presenter tests, the QML tests and the screenshot tool.
#include <sodium.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/stato/registro_prova.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"
#include "ui/azioni.h"

namespace olmavanti::banco {

// Runs a task to its end on the event loop (bounded).
template <typename T>
T fino(QCoro::Task<T> t, int limiteMs = 10000) {
    QEventLoop loop;
    bool fatto = false;
    std::optional<T> r;
    auto c = [&]() -> QCoro::Task<void> {
        r.emplace(co_await std::move(t));
        fatto = true;
        loop.quit();
    }();
    if (!fatto) {
        QTimer::singleShot(limiteMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!fatto) throw std::runtime_error("compito non finito in tempo");
    return std::move(*r);
}

inline QCoro::Task<bool> subito(bool v) {
    co_return v;
}

class Banco {
public:
    // `io`: the name of this device's key in the test ledger.
    explicit Banco(const std::string& io = "t1") : registro(::olmavanti::adesso()) {
        if (!cartella.isValid()) throw std::runtime_error("cartella temporanea");
        archivio = fino(ArchivioApp::apri(cartella.path()));
        auto chiave = std::shared_ptr<const Firmatario>(&registro.chiave(io), [](const Firmatario*) {});
        motore = std::make_shared<Motore>(archivio, std::nullopt, chiave, "pc di prova", "http://127.0.0.1:1",
                                          Sodio::contesto(), nullptr);
        stato.motore = motore;
        stato.fase = Fase::pronto;
        motore->collegato = true;
    }

    // A group founded by Tina (device t1), with a colleague Carlo (device c1, project infra),
    // and a computer h1 of Tina's.
    void gruppo() {
        applica(registro.genesi("t1", "tina@gruppo.it", "Tina"));
        applica(registro.ambito("t1", "infra"));
        applica(registro.persona("t1", "carlo@gruppo.it", "collega", {"infra"}, std::nullopt, "Carlo"));
        applica(registro.dispositivo("t1", "c1", "carlo@gruppo.it"));
        applica(registro.host("t1", "h1", std::nullopt, "build-01"));
    }
    void applica(const Json& busta) { motore->stato->applica(busta); }

    // An unlocked vault client (no server behind it: the screens only ask whether it is unlocked).
    void sblocca() {
        stato.vault = std::make_shared<Vault>("prova", "prova", "http://127.0.0.1:1");
        stato.vault->credenziali = Credenziali{};
    }

    std::shared_ptr<RichiestaInArrivo> richiesta(const std::string& id, const std::string& voce,
                                                 std::vector<std::string> campi = {"username", "password"},
                                                 std::int64_t fra = 240) {
        auto r = std::make_shared<RichiestaInArrivo>();
        r->id = id;
        r->host = registro.pub("h1");
        r->hostNome = "build-01";
        r->voce = voce;
        r->motivo = "deploy del servizio";
        r->bustaPub = registro.pub("sessione/" + id);
        r->etichetta = "sessione-" + id;
        r->campi = std::move(campi);
        r->scade = ::olmavanti::adesso() + fra;
        Voce v;
        v.id = "v-" + id;
        v.nome = voce;
        v.revisione = "1";
        v.imposta("password", "segreta");
        r->voceTrovata = v;
        motore->richieste[id] = r;
        return r;
    }

    std::shared_ptr<Proposta> proposta(const std::string& id, std::vector<Json> azioni) {
        auto p = std::make_shared<Proposta>();
        p->id = id;
        p->hostNome = "build-01";
        p->motivo = "serve un progetto per il nuovo servizio";
        p->etichetta = "sessione-" + id;
        p->azioni = std::move(azioni);
        p->scade = ::olmavanti::adesso() + 3600;
        motore->proposte[id] = p;
        return p;
    }

    Abbinamento& abbinamento(const std::string& id, const std::string& tipo, const std::string& nome,
                             std::optional<std::string> persona) {
        Abbinamento a;
        a.id = id;
        a.tipoAbbinamento = tipo;
        a.pub = registro.pub("nuovo/" + id);
        a.nome = nome;
        a.codice = codiceAbbinamento(a.pub);
        a.persona = std::move(persona);
        return motore->abbinamenti[id] = a;
    }

    // Actions that record what reached them and answer `esito`.
    AzioniApp azioni() {
        AzioniApp a;
        a.decidi = [this](QString id, Scelta s) {
            decisioni.push_back({id, s});
            return subito(esito);
        };
        a.decidiProposta = [this](QString id, bool approva) {
            decisioniProposte.push_back({id, approva});
            return subito(esito);
        };
        a.esegui = [this](std::function<QCoro::Task<void>(Motore&)>) -> QCoro::Task<void> {
            ++eseguite;
            co_return;
        };
        a.adesso = [] { return ::olmavanti::adesso(); };
        return a;
    }

    prova::RegistroProva registro;
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio;
    AppStato stato;
    std::shared_ptr<Motore> motore;
    bool esito = true;
    std::vector<std::pair<QString, Scelta>> decisioni;
    std::vector<std::pair<QString, bool>> decisioniProposte;
    int eseguite = 0;
};

}  // namespace olmavanti::banco

namespace olmavanti::banco {

// A vault item of an organisation, in the given collections, with custom fields named `campi`.
inline Voce voceDiProgetto(const std::string& id, const std::string& nome, std::vector<std::string> raccolte,
                           const std::vector<std::string>& campi = {}, std::optional<std::string> uri = std::nullopt) {
    Voce v;
    v.id = id;
    v.nome = nome;
    v.revisione = "1";
    v.organizzazione = "org-1";
    v.raccolte = std::move(raccolte);
    for (const std::string& c : campi) v.impostaCampo(c, "x");
    v.uri = std::move(uri);
    return v;
}

// A real application state started on `cartella`, its seed in the Secret Service under `servizio`:
// empty when it reached the set-up screen, else what went wrong.
inline std::string avviaAllaConfigurazione(AppStato& stato, const QTemporaryDir& cartella, const QString& servizio) {
    ArchivioApp::servizio = servizio;
    QCoro::waitFor(stato.avvia(cartella.path()));
    if (stato.fase == Fase::configurazione) return {};
    return "serve un Secret Service (scripts/con-portachiavi): " + stato.errore.value_or("").toStdString();
}

// The relay's address set to a port of 127.0.0.1 that nobody listens on: every call is refused.
inline void postinoChiuso(AppStato& stato) {
    QTcpServer libero;
    if (!libero.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("nessuna porta libera");
    stato.config()["postino"] = "http://127.0.0.1:" + std::to_string(libero.serverPort());
}

}  // namespace olmavanti::banco
