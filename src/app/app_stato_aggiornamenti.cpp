// Self-update in the application state: the periodic check, download and installation.
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "app/predefiniti.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/proto/protocollo.h"
#include "piattaforma/installa_aggiornamento.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logAppAggiornamenti, "olmavanti.app.aggiornamenti")

namespace {

qint64 interoConfig(const Json& config, const char* chiave) {
    auto it = config.find(chiave);
    if (it == config.end() || !it->is_number_integer()) return 0;
    return it->get<qint64>();
}

// Strips every trailing slash, so "a/b//" becomes "a/b" and a text made only of slashes becomes
// empty.
QString senzaBarreFinali(QString testo) {
    static const QRegularExpression barre(QStringLiteral("/+$"));
    return testo.remove(barre);
}

}  // namespace

// A stored string wins even when it is empty, and an empty key turns updates off. A missing key or
// a non-string value falls back to the built-in key.
QString AppStato::chiaveRilasci() const {
    auto it = config().find("chiave_rilasci");
    if (it != config().end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromLatin1(predefiniti::kChiaveRilasci);
}

// Returns 0 when never stored. It is passed to the check and is only ever raised, never lowered,
// in controllaAggiornamenti.
qint64 AppStato::_manifestVisto() const {
    return interoConfig(config(), "manifest_visto");
}

// Builds a new instance on every call, so it picks up the current relay address, release key and
// temporary folder. An empty cartellaTemporanea leaves the callback empty.
std::unique_ptr<Aggiornamenti> AppStato::_aggiornamenti() const {
    std::function<QString()> temporanea;
    if (!cartellaTemporanea.isEmpty()) temporanea = [c = cartellaTemporanea] { return c; };
    return std::make_unique<Aggiornamenti>(p(), postino(), chiaveRilasci(), QString::fromLatin1(kVersioneInCorso),
                                           std::move(temporanea));
}

// Creates the installer lazily and keeps it, so an installer set beforehand (tests) is the one
// every later call uses.
std::shared_ptr<InstallazioneAggiornamento> AppStato::_installazione() {
    if (!installazione) installazione = std::make_shared<InstallazioneAggiornamento>();
    return installazione;
}

// Stores nothing. Without a kept installer it asks a temporary default instance, since this const
// method cannot fill the member.
bool AppStato::dalGestorePacchetti() const {
    if (installazione) return installazione->daGestorePacchetti();
    return InstallazioneAggiornamento().daGestorePacchetti();
}

QString AppStato::paginaDownload() const {
    return senzaBarreFinali(postino());
}

// The key check comes first, then the throttle. Only after both does it clear the old error and
// redraw.
QCoro::Task<void> AppStato::controllaAggiornamenti(bool adesso) {
    if (chiaveRilasci().isEmpty()) co_return;
    if (!adesso) {
        const qint64 ultimo = interoConfig(config(), "aggiornamenti_controllato");
        // With the last check at time T, a call before T plus intervalloMinimoSecondi returns at
        // once, without touching the relay or the error.
        if (olmavanti::adesso() - ultimo < tempiAggiornamenti().intervalloMinimoSecondi) co_return;
    }
    erroreAggiornamenti.reset();
    notifica();
    try {
        const qint64 visto = _manifestVisto();
        std::unique_ptr<Aggiornamenti> agg = _aggiornamenti();
        Controllo esito = co_await agg->controlla(visto);
        controllo = std::make_shared<Controllo>(std::move(esito));
        // The timestamp is written only after a successful check, so a failed check is retried at
        // the next timer tick.
        config()["aggiornamenti_controllato"] = olmavanti::adesso();
        // manifest_visto only grows: a manifest created at or before the stored value leaves it
        // unchanged.
        if (controllo->manifest && controllo->manifest->creato > visto)
            config()["manifest_visto"] = controllo->manifest->creato;
        co_await _salvaConfig();
    } catch (const ErroreAggiornamento& e) {
        erroreAggiornamenti = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        qCWarning(logAppAggiornamenti).noquote() << "controllo degli aggiornamenti:" << e.what();
        if (adesso)
            erroreAggiornamenti =
                QStringLiteral("non riesco a controllare: ") + QString::fromStdString(nomeDelGuasto(e));
    }
    notifica();
}

void AppStato::avviaControlloAggiornamenti() {
    if (chiaveRilasci().isEmpty()) return;
    const TempiAggiornamenti& tempi = tempiAggiornamenti();
    // The task's result is discarded; `this` is the context that the task runs under.
    auto controlla = [this] { QCoro::connect(controllaAggiornamenti(false), this, [] {}); };
    // Calling this again replaces the timer: the old one is stopped and deleted later, so one
    // periodic timer remains.
    if (timerAggiornamenti) {
        timerAggiornamenti->stop();
        timerAggiornamenti->deleteLater();
    }
    timerAggiornamenti = new QTimer(this);
    timerAggiornamenti->setInterval(tempi.periodo);
    connect(timerAggiornamenti, &QTimer::timeout, this, controlla);
    timerAggiornamenti->start();
    // The first check comes after primoControllo, apart from the period. Every tick still passes
    // through the throttle in controllaAggiornamenti.
    QTimer::singleShot(tempi.primoControllo, this, controlla);
}

// This needs a finished check that found a newer version and has a manifest; otherwise it throws
// before changing any state. A call while an installation runs returns at once.
QCoro::Task<void> AppStato::installaAggiornamento() {
    if (!controllo || controllo->esito != Esito::cePiuNuova || !controllo->manifest)
        throw ErroreAggiornamento(std::string("non c'è niente da installare"));
    if (installando) co_return;
    std::shared_ptr<InstallazioneAggiornamento> installatore = _installazione();
    // Refused before anything is downloaded: the package manager's installation, then one this
    // process cannot write, then a folder the swap must not take away.
    auto rifiuta = [this](const QString& perche) {
        erroreAggiornamenti = perche;
        notifica();
        return ErroreAggiornamento(perche.toStdString());
    };
    // rifiuta records the message in erroreAggiornamenti and redraws before the throw. Here the
    // message is the installer's own refusal text.
    if (installatore->daGestorePacchetti()) throw rifiuta(*installatore->rifiuto());
    if (!installatore->puoInstallare()) throw ErroreAggiornamento(std::string("permesso-installazione"));
    if (const std::optional<QString> no = installatore->rifiuto()) throw rifiuta(*no);

    // From here on, every path clears installando and the progress and then redraws. A failure is
    // held in `guasto` and rethrown only after that cleanup.
    installando = true;
    erroreAggiornamenti.reset();
    progressoScaricamento = 0.0;
    notifica();
    // The manifest is copied, so the download keeps this manifest even if a later check replaces
    // `controllo` during the await.
    const Manifest manifest = *controllo->manifest;
    // About fifty redraws per download, and always one at the end.
    auto progresso = [this](std::int64_t ricevuti, std::int64_t attesi) {
        // Example: attesi 1000 with 0.10 last shown. Then ricevuti 115 gives 0.115, which is
        // within 0.02 and skipped, while 125 gives 0.125 and is shown. attesi 0 gives 0, and a
        // fraction of 1 is always shown.
        const double frazione = attesi == 0 ? 0.0 : static_cast<double>(ricevuti) / static_cast<double>(attesi);
        if (progressoScaricamento && std::abs(frazione - *progressoScaricamento) <= 0.02 && frazione < 1) return;
        progressoScaricamento = frazione;
        notifica();
    };
    std::exception_ptr guasto;
    try {
        std::unique_ptr<Aggiornamenti> agg = _aggiornamenti();
        const QString file = co_await agg->scarica(manifest, progresso);
        progressoScaricamento.reset();
        notifica();
        try {
            co_await installatore->installa(file);
        } catch (const ErroreInstallazione& e) {
            throw ErroreAggiornamento(std::string(e.what()));
        }
    } catch (const ErroreAggiornamento& e) {
        erroreAggiornamenti = QString::fromStdString(e.what());
        guasto = std::current_exception();
    } catch (...) {
        guasto = std::current_exception();
    }
    installando = false;
    progressoScaricamento.reset();
    notifica();
    if (guasto) std::rethrow_exception(guasto);
}

QCoro::Task<void> AppStato::buttaVersionePrecedente() {
    co_await _installazione()->buttaVersionePrecedente();
}

}  // namespace olmavanti
