// The person's actions on the application state: deciding requests and proposals, running
// engine operations, the system's user verification, and the settings.
#include <QLoggingCategory>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "app/testi_app.h"
#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/stato/permessi.h"
#include "core/vault/vault.h"
#include "piattaforma/avvio.h"
#include "piattaforma/verifica_utente.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logAzioni, "olmavanti.app.azioni")

namespace {

QString testo(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Only a JSON boolean counts. A missing key, or any other type such as the string "true", gives
// `predefinito`.
bool booleano(const Json& config, const char* chiave, bool predefinito) {
    auto it = config.find(chiave);
    return it != config.end() && it->is_boolean() ? it->get<bool>() : predefinito;
}

// How the verification prompt names the item of a request.
QString etichettaVoce(const Motore* motore, const std::string& id) {
    // Without an engine, or for an id that is not a pending request, this is the generic label.
    // Otherwise it is the resolved item's name, else the name as requested, in guillemets.
    if (!motore) return ta("vfLaChiave");
    auto it = motore->richieste.find(id);
    if (it == motore->richieste.end()) return ta("vfLaChiave");
    const RichiestaInArrivo& r = *it->second;
    if (eVoceNomi(r.voce)) return ta("vfElencoNomi");
    const std::string& nome = r.voceTrovata ? r.voceTrovata->nome : r.voce;
    return QStringLiteral("«") + QString::fromStdString(nome) + QStringLiteral("»");
}

// How long and to whom, in the language of these texts.
QString etichettaScelta(const Scelta& s) {
    // The duration words are English only when the app language is "en". Any mode not listed below
    // counts as a single-use approval.
    const QString durata = QString::fromStdString(minutiInParole(s.minuti, linguaApp() == QLatin1String("en")));
    if (s.modo == "sessione-minuti") return ta("vfSessioneTempo").arg(durata);
    if (s.modo == "sessione-sempre") return ta("vfSessioneSempre");
    if (s.modo == "token-minuti") return ta("vfTokenTempo").arg(durata);
    if (s.modo == "token-sempre") return ta("vfTokenSempre");
    return ta("vfUnaVolta");
}

}  // namespace

// The verifier is created on first use and held in a local, so replacing `verifica` during the
// await does not release the one being used.
QCoro::Task<bool> AppStato::_impronta(QString motivo, bool obbligatoria) {
    if (!verifica) verifica = VerificaUtente::diSistema();
    std::shared_ptr<VerificaUtente> v = verifica;
    const EsitoVerifica esito = co_await v->verifica(motivo);
    // This reflects only the latest verification; decidi reads it right after its own await.
    verificaImpossibile = esito == EsitoVerifica::impossibile;
    switch (esito) {
        case EsitoVerifica::verificato:
            co_return true;
        case EsitoVerifica::negato:
            co_return false;
        case EsitoVerifica::impossibile:
            break;
    }
    // The system cannot verify at all: an optional verification lets the approval through.
    qCInfo(logAzioni) << "verifica dell'utente non disponibile su questo sistema";
    co_return !obbligatoria;
}

QCoro::Task<bool> AppStato::_confermaUtente(QString motivo) {
    // Nothing is asked when "conferma_sempre" is stored false. An absent key defaults to true, so
    // it asks.
    if (!confermaSempre()) co_return true;
    co_return co_await _impronta(motivo, false);
}

// A refusal skips verification. An approval is verified when impronta_approvazioni is on
// (mandatory), or when a lasting "-sempre" approval meets conferma_sempre (optional); then the
// engine sends the answer.
QCoro::Task<bool> AppStato::decidi(QString id, Scelta scelta) {
    errore.reset();
    const std::string chi = id.toStdString();
    if (scelta.modo != "rifiuta") {
        const bool impronta = improntaApprovazioni();
        // Example with impronta off and conferma_sempre on: "token-sempre" gives serve true with
        // an optional verification, while "token-minuti" gives serve false and is sent at once.
        const bool serve = impronta || (scelta.modo.ends_with("-sempre") && confermaSempre());
        if (serve) {
            const QString motivo = ta("vfApprovi").arg(etichettaVoce(motore.get(), chi), etichettaScelta(scelta));
            // The verification is mandatory exactly when impronta is on, so a system that cannot
            // verify fails it then.
            bool passata = co_await _impronta(motivo, impronta);
            // A lasting approval never passes on silence: when the system cannot verify, the
            // person confirms it in the window.
            if (passata && !impronta && verificaImpossibile && scelta.modo.ends_with("-sempre")) {
                if (confermaFinestra) {
                    // The callable is copied before the await, so it stays alive even if
                    // confermaFinestra is reassigned while the window waits.
                    const auto chiedi = confermaFinestra;
                    passata = co_await chiedi(motivo);
                } else {
                    passata = false;
                    errore = QStringLiteral(
                        "approvazione non fatta: questo sistema non sa verificare chi sei, conferma la scelta "
                        "\"sempre\" dalla scheda della richiesta");
                }
            }
            // Only the fingerprint case sets its own message here. A denial or a declined window
            // confirmation keeps whatever errore already holds.
            if (!passata) {
                if (impronta) errore = QStringLiteral("approvazione non fatta: serve l'impronta");
                notifica();
                co_return false;
            }
        }
    }
    std::shared_ptr<Motore> m = motore;
    // Without an engine the answer cannot be sent; it is reported with the same text as a request
    // already answered elsewhere.
    if (!m) {
        errore = QStringLiteral("un altro dispositivo aveva già risposto");
        notifica();
        co_return false;
    }
    bool inviata = false;
    try {
        inviata = co_await m->decidi(chi, scelta);
    } catch (const std::exception& e) {
        errore = QStringLiteral("risposta: ") + testo(e);
        notifica();
        co_return false;
    }
    // A false from the engine means the answer did not reach the relay, and it is reported as
    // answered by another device.
    if (!inviata) errore = QStringLiteral("un altro dispositivo aveva già risposto");
    notifica();
    co_return inviata;
}

QCoro::Task<bool> AppStato::decidiProposta(QString id, bool approva) {
    errore.reset();
    // A refusal never asks; a failed confirmation ends quietly.
    if (approva && !co_await _confermaUtente(ta("vfModifiche"))) co_return false;
    std::shared_ptr<Motore> m = motore;
    if (!m) {
        errore = QStringLiteral("un altro dispositivo aveva già deciso");
        notifica();
        co_return false;
    }
    bool inviata = false;
    try {
        inviata = co_await m->decidiProposta(id.toStdString(), approva);
    } catch (const std::exception& e) {
        errore = QStringLiteral("proposta: ") + testo(e);
        notifica();
        co_return false;
    }
    if (!inviata) errore = QStringLiteral("un altro dispositivo aveva già deciso");
    notifica();
    co_return inviata;
}

// The engine is held in a local copy, so it stays alive for the whole operation even if `motore`
// is replaced meanwhile.
QCoro::Task<void> AppStato::esegui(std::function<QCoro::Task<void>(Motore&)> azione) {
    errore.reset();
    std::shared_ptr<Motore> m = motore;
    if (!m) {
        errore = QStringLiteral("questo dispositivo non fa ancora parte di un gruppo");
    } else {
        try {
            co_await azione(*m);
        } catch (const std::exception& e) {
            errore = testo(e);
        }
    }
    notifica();
}

QCoro::Task<void> AppStato::impostaNome(QString nuovo) {
    const QString pulito = nuovo.trimmed();
    // An empty or whitespace-only name falls back to nomePredefinito(). Memory changes before the
    // save, so a failed save keeps the new name in memory and shows the error.
    config()["nome"] = (pulito.isEmpty() ? nomePredefinito() : pulito).toStdString();
    // The device name is part of what the vault login sends.
    _nuovoVault();
    try {
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        errore = testo(e);
    }
    notifica();
}

QCoro::Task<void> AppStato::_scriviVoceAvvio(bool attivo) {
    // When the hook is set, it replaces the system's autostart writer.
    if (impostaVoceAvvio) {
        co_await impostaVoceAvvio(attivo);
    } else {
        co_await AvvioAutomatico::imposta(attivo);
    }
}

QCoro::Task<void> AppStato::impostaAvvioAutomatico(bool attivo) {
    errore.reset();
    // The previous value is kept (null when absent), so a failure restores exactly it, including
    // removing a key that did not exist.
    const Json prima = config().contains("avvio_automatico") ? config()["avvio_automatico"] : Json();
    try {
        // The system entry is written first and the choice is stored only after; a failure at
        // either step rolls back the stored value.
        co_await _scriviVoceAvvio(attivo);
        config()["avvio_automatico"] = attivo;
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        // The stored choice stays what it was.
        if (prima.is_null())
            config().erase("avvio_automatico");
        else
            config()["avvio_automatico"] = prima;
        errore = QStringLiteral("avvio automatico: ") + testo(e);
    }
    notifica();
}

QCoro::Task<void> AppStato::preparaAvvioAutomatico() {
    // Only the ready phase applies the setting; earlier phases leave the system entry untouched.
    if (fase != Fase::pronto) co_return;
    // Example: a key that is absent or not a boolean enables the entry and stores true. A stored
    // false disables it and saves nothing.
    const bool assente = !config().contains("avvio_automatico") || !config()["avvio_automatico"].is_boolean();
    const bool voluto = assente ? true : config()["avvio_automatico"].get<bool>();
    try {
        co_await _scriviVoceAvvio(voluto);
        if (assente) {
            config()["avvio_automatico"] = true;
            co_await _salvaConfig();
        }
    } catch (const std::exception& e) {
        // No redraw here; the message appears at the next notification.
        errore = QStringLiteral("avvio automatico: ") + testo(e);
    }
}

QCoro::Task<void> AppStato::impostaImprontaApprovazioni(bool attiva) {
    errore.reset();
    // Turning this on needs a mandatory verification to pass, so a system that cannot verify
    // cannot enable it. Turning it off never asks.
    if (attiva && !co_await _impronta(ta("vfImpronta"), true)) {
        errore = QStringLiteral("impronta non disponibile o non riuscita su questo dispositivo: opzione non attivata");
        notifica();
        co_return;
    }
    config()["impronta_approvazioni"] = attiva;
    try {
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        errore = testo(e);
    }
    notifica();
}

QCoro::Task<void> AppStato::impostaConfermaSempre(bool attiva) {
    errore.reset();
    config()["conferma_sempre"] = attiva;
    try {
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        errore = testo(e);
    }
    notifica();
}

QCoro::Task<void> AppStato::impostaLingua(QString lingua) {
    errore.reset();
    // Only these two codes are stored. The app language switches at once from what is now stored,
    // before the save.
    if (lingua == QStringLiteral("it") || lingua == QStringLiteral("en"))
        config()["lingua"] = lingua.toStdString();
    else
        config().erase("lingua");
    impostaLinguaAppDa(this->lingua());
    try {
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        errore = testo(e);
    }
    notifica();
}

std::optional<QString> AppStato::lingua() const {
    auto it = config().find("lingua");
    if (it == config().end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> AppStato::miaEmail() const {
    // The ledger's e-mail wins when the engine has one; otherwise it is the colleague e-mail from
    // collega().
    if (motore)
        if (auto e = motore->miaEmail()) return QString::fromStdString(*e);
    return collega();
}

bool AppStato::avvioAutomatico() const {
    // An absent key reads as off here, although preparaAvvioAutomatico treats it as on. The
    // fingerprint option defaults to off and the lasting-approval confirmation to on.
    return booleano(config(), "avvio_automatico", false);
}
bool AppStato::improntaApprovazioni() const {
    return booleano(config(), "impronta_approvazioni", false);
}
bool AppStato::confermaSempre() const {
    return booleano(config(), "conferma_sempre", true);
}

}  // namespace olmavanti
