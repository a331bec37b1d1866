/*
 * Builds an AppStato started on a temporary folder whose config.json holds a genesis value and
 * relay and vault addresses on a local port that was just freed, so the application reaches phase
 * pronto but its connections never succeed. Tests put requests straight into the engine's table
 * with richiesta(), set the user verification's answer through VerificaScritta, and watch or break
 * autostart changes through vociAvvio and avvioRotto. The destructor waits for the engine to stop
 * before the members are destroyed.
 */
#pragma once
// An application state in phase `pronto` whose relay never answers, with requests placed in its
// engine by hand, and a user verification whose answers the test decides.
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <deque>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/motore/tempi.h"
#include "core/proto/protocollo.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/verifica_utente.h"

namespace olmavanti::prove {

// Records each reason it is asked for and answers with whatever esito holds at call time.
class VerificaScritta : public VerificaUtente {
public:
    QCoro::Task<EsitoVerifica> verifica(QString motivo) override {
        motivi.push_back(motivo);
        co_return esito;
    }
    EsitoVerifica esito = EsitoVerifica::verificato;
    std::vector<QString> motivi;
};

class AppPronta {
public:
    explicit AppPronta(const Json& extra = Json::object()) {
        // A per-process service name, so secrets from runs in parallel never mix.
        ArchivioApp::servizio = QStringLiteral("olmavanti-prova-app-%1").arg(QCoreApplication::applicationPid());
        QTcpServer libero;  // a port that was free a moment ago: nothing answers there
        libero.listen(QHostAddress::LocalHost, 0);
        const quint16 porta = libero.serverPort();
        libero.close();
        Json config{{"genesi", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                    {"postino", "http://127.0.0.1:" + std::to_string(porta)},
                    {"vault", "http://127.0.0.1:" + std::to_string(porta)}};
        // Extra top-level keys overwrite the defaults, so a test can replace postino or add keys
        // of its own.
        for (auto& [k, v] : extra.items()) config[k] = v;
        QFile f(cartella.filePath(QStringLiteral("config.json")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(config.dump()));
        f.close();
        // tempi() is shared by the process, so the normal one-second length is set here in case
        // another test left a shorter one.
        tempi().secondo = std::chrono::milliseconds(1000);
        stato.verifica = verifica;
        // Each requested value is recorded before the possible throw, so a test also sees the
        // attempts that failed.
        stato.impostaVoceAvvio = [this](bool attivo) -> QCoro::Task<void> {
            vociAvvio.push_back(attivo);
            if (avvioRotto) throw std::runtime_error("avvio automatico non impostato: negato");
            co_return;
        };
        // Blocks until startup ends; the config file and the callbacks above must already be in
        // place when avvia runs.
        QCoro::waitFor(stato.avvia(cartella.path()));
    }
    ~AppPronta() {
        // There is no engine when startup failed.
        if (stato.motore) attendi(stato.motore->ferma());
    }

    // A pending request for an item of the (locked) vault.
    std::shared_ptr<RichiestaInArrivo> richiesta(const std::string& id, const std::string& voce = "web/stripe") {
        auto r = std::make_shared<RichiestaInArrivo>();
        r->id = id;
        r->host = "host-pub";
        r->hostNome = "pc dell'agente";
        r->voce = voce;
        r->motivo = "deploy";
        r->bustaPub = "x";
        r->etichetta = "sessione di prova";
        r->campi = {"password"};
        r->scade = adesso() + 300;
        stato.motore->richieste[id] = r;
        return r;
    }
    Json configSalvata() {
        QFile f(cartella.filePath(QStringLiteral("config.json")));
        f.open(QIODevice::ReadOnly);
        return Json::parse(f.readAll().toStdString());
    }

    QTemporaryDir cartella;
    std::shared_ptr<VerificaScritta> verifica = std::make_shared<VerificaScritta>();
    std::vector<bool> vociAvvio;
    bool avvioRotto = false;
    // Declared last, so it is destroyed before the verification and the folder it uses.
    AppStato stato;
};

}  // namespace olmavanti::prove
