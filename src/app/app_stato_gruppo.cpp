// Founding the group, joining it, and the confirmed group changes of the application state.
#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logGruppo, "olmavanti.app.gruppo")

namespace {

QString testo(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// The engine is created and asked to found the group. Only after that succeeds does it become
// `motore`; then the genesis is stored, the config saved and the engine started.
QCoro::Task<void> AppStato::creaGruppo(QString email, QString nome) {
    errore.reset();
    // What the stored configuration holds: a failure leaves memory as the file.
    const Json prima = config();
    try {
        // The founder is an owner, not a colleague.
        config().erase("persona");
        std::shared_ptr<Motore> m = _creaMotore();
        QString nomePersona = nome.trimmed();
        // With an empty name, the part of the e-mail before "@" is used: "nome@dominio" gives
        // "nome".
        if (nomePersona.isEmpty()) nomePersona = email.trimmed().section(QLatin1Char('@'), 0, 0);
        const std::string n = nomePersona.toStdString();
        const std::string e = email.toStdString();
        co_await m->creaGruppo(n, e, n);
        motore = m;
        config()["genesi"] = *m->genesi;
        co_await _salvaConfig();
        co_await _avviaMotore();
    } catch (const std::exception& e) {
        const QString messaggio = testo(e);
        // Once `motore` is set, founding has succeeded, so the configuration is kept even when the
        // save or the start fails.
        if (!motore) config() = prima;
        // This matches the engine's message text. It shows this device's public key and its
        // pairing code, so the genesis can be fixed.
        if (messaggio.contains(QStringLiteral("genesi non ancora fissata"))) {
            const std::string pub = io().pub();
            errore = QStringLiteral(
                         "Il postino non conosce ancora questo dispositivo come primo del gruppo. Chiedi a Claude di "
                         "fissare la genesi con la chiave ") +
                     QString::fromStdString(pub) + QStringLiteral(" (codice ") +
                     QString::fromStdString(codiceAbbinamento(pub)) + QStringLiteral("), poi riprova.");
        } else {
            errore = QStringLiteral("creazione del gruppo: ") + messaggio;
        }
        qCWarning(logGruppo).noquote() << *errore;
    }
    notifica();
}

// The colleague e-mail is stored or cleared, the vault rebuilt and the config saved before the
// join is filed. It then polls up to tentativiIngresso times, sleeping sondaIngresso before each
// poll.
QCoro::Task<void> AppStato::unisciti(std::optional<QString> persona) {
    errore.reset();
    codiceGruppoScritto.reset();
    attesaCodiceGruppo = false;
    try {
        if (persona)
            config()["persona"] = normEmail(persona->toStdString());
        else
            config().erase("persona");
        // The vault login names the device and, for a colleague, the e-mail.
        _nuovoVault();
        co_await _salvaConfig();
        std::shared_ptr<Motore> m = _creaMotore();
        std::optional<std::string> chi;
        if (auto c = collega()) chi = c->toStdString();
        const auto [id, codice] = co_await m->chiediIngresso(chi);
        codiceIngresso = QString::fromStdString(codice);
        fase = Fase::ingresso;
        notifica();
        const Tempi t = tempi();
        // annullaIngresso only changes `fase`, so the loop ends at its next check, after the
        // current sleep and poll.
        for (int i = 0; i < t.tentativiIngresso && fase == Fase::ingresso; ++i) {
            co_await QCoro::sleepFor(t.durata(t.sondaIngresso));
            // A confirmation that this poll finds completes the join even after "Annulla".
            std::optional<std::string> scritto;
            if (codiceGruppoScritto) scritto = codiceGruppoScritto->toStdString();
            const bool entrato = co_await m->attendiIngresso(id, scritto);
            // The join was approved without the group's code, so the flag is raised once and the
            // screen asks for the code.
            if (m->approvatoSenzaCodice && !attesaCodiceGruppo) {
                attesaCodiceGruppo = true;
                notifica();
            }
            if (entrato) {
                // This follows creaGruppo's order: adopt the engine, store the genesis, save, then
                // start.
                motore = m;
                config()["genesi"] = *m->genesi;
                co_await _salvaConfig();
                co_await _avviaMotore();
                co_return;
            }
        }
        // The polls ran out while still waiting. A cancelled join has already left this phase and
        // gets no error.
        if (fase == Fase::ingresso) {
            fase = Fase::configurazione;
            errore = QStringLiteral("nessuna conferma in 10 minuti: riprova");
        }
    } catch (const std::exception& e) {
        // A join that had already started its engine stays joined.
        if (fase != Fase::pronto) {
            fase = Fase::configurazione;
            errore = QStringLiteral("ingresso nel gruppo: ") + testo(e);
            qCWarning(logGruppo).noquote() << *errore;
        }
    }
    notifica();
}

void AppStato::annullaIngresso() {
    fase = Fase::configurazione;
    notifica();
}

bool AppStato::scriviCodiceGruppo(QString codice) {
    errore.reset();
    // normCodice decides validity. The normalized form is what the next poll in unisciti sends.
    const std::optional<std::string> c = normCodice(codice.toStdString());
    if (!c) {
        errore = QStringLiteral("codice del gruppo non valido: sono 8 caratteri, come ABCD-EFGH");
        notifica();
        return false;
    }
    codiceGruppoScritto = QString::fromStdString(*c);
    notifica();
    return true;
}

QCoro::Task<void> AppStato::confermaGruppo(QString codice) {
    const std::string c = codice.toStdString();
    // A named argument: g++ 12 mishandles a temporary handed to a coroutine from a coroutine.
    const std::function<QCoro::Task<void>(Motore&)> azione = [c](Motore& m) { return m.confermaGruppo(c); };
    co_await esegui(azione);
}

bool AppStato::sonoTitolare() const {
    // Without an engine, the device is an owner unless it joined as a colleague, that is, when
    // collega() is set.
    if (!motore) return !collega().has_value();
    return motore->sonoTitolare();
}

QCoro::Task<void> AppStato::cambiaGruppo(QString motivo, std::function<QCoro::Task<void>(Motore&)> azione) {
    // Awaited calls get named arguments (g++ 12 and temporaries of a co_await expression).
    const bool confermato = co_await _confermaUtente(motivo);
    // A declined confirmation returns quietly, without touching errore or redrawing.
    if (!confermato) co_return;
    const std::function<QCoro::Task<void>(Motore&)> daFare = std::move(azione);
    co_await esegui(daFare);
}

}  // namespace olmavanti
