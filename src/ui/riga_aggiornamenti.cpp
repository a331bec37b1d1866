/*
 * Builds the update row of the settings from the shared AppStato and runs its dialogs. The text,
 * icon and button are worked out afresh on each read from the state, and a state change re-emits
 * cambiata so the screen reads them again. Only one dialog exists at a time: _mostra stores its
 * kind and labels, and _chiudiDialogo clears the kind. rispondi routes the answer: a confirmation
 * starts the installation, the manual dialog opens the download page, and the permission dialog
 * falls back to the manual one. The coroutines hold a QPointer, so a row destroyed while awaiting
 * returns without touching its members.
 */
#include "ui/riga_aggiornamenti.h"

#include <QLoggingCategory>
#include <QPointer>
#include <cmath>

#include "app/app_stato.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logRigaAggiornamenti, "olmavanti.ui.aggiornamenti")

namespace {

using ui::q;
using ui::u;

// Null unless a check exists and brought a manifest, so aggiornaOra and testoAMano fall back when
// nothing was found.
const Manifest* manifestDi(const AppStato& s) {
    return s.controllo && s.controllo->manifest ? &*s.controllo->manifest : nullptr;
}

// Drives both the icon and the choice between "aggiorna" and "controlla".
bool cePiuNuova(const AppStato& s) {
    return s.controllo && s.controllo->esito == Esito::cePiuNuova && s.controllo->manifest;
}

// The error text of an installation that needs the system's permission to install; _installa
// compares against it.
const QString kPermesso = QStringLiteral("permesso-installazione");

}  // namespace

QString testoDimensione(const Manifest& m) {
    const FileRilascio* f = m.mio();
    if (!f) return {};
    // Bytes to MB with one decimal: 12373197 bytes / 1048576 ≈ 11.8, giving " (11.8 MB)".
    return u(" (") + QString::number(static_cast<double>(f->byte) / 1024.0 / 1024.0, 'f', 1) + u(" MB)");
}

QString testoRigaAggiornamenti(const AppStato& stato) {
    QStringList righe{tx("agQuesta").arg(QString::fromLatin1(kVersioneInCorso))};
    const Controllo* c = stato.controllo.get();
    // Exactly one status line is added, in this order of precedence: no release key, a download
    // under way, never checked, newer found, unsupported, then up to date. A progress of 0.456
    // shows as 46.
    if (stato.chiaveRilasci().isEmpty())
        righe << tx("agSenzaFirma");
    else if (stato.progressoScaricamento)
        righe << tx("agScarico").arg(QString::number(std::lround(*stato.progressoScaricamento * 100)));
    else if (!c)
        righe << tx("agMaiControllato");
    else if (c->esito == Esito::cePiuNuova && c->manifest) {
        QString riga = tx("agCeLa").arg(q(c->manifest->versione));
        if (c->manifest->note) riga += u(" ") + q(*c->manifest->note);
        righe << riga;
    } else if (c->esito == Esito::nonSupportata)
        righe << (c->motivo ? q(*c->motivo) : tx("agAMano"));
    else
        righe << tx("agUltima");
    // These lines come after the status line, so the text can reach four lines; three or more make
    // treRighe true.
    if (stato.dalGestorePacchetti()) righe << tx("agGestorePacchetti");
    if (stato.erroreAggiornamenti) righe << erroreInParole(*stato.erroreAggiornamenti);
    return righe.join(QLatin1Char('\n'));
}

QString testoConfermaAggiornamento(const Manifest& m) {
    QStringList paragrafi;
    if (m.note) paragrafi << q(*m.note);
    paragrafi << tx("agScaricoFile").arg(testoDimensione(m));
    paragrafi << tx("agPoi");
    return paragrafi.join(u("\n\n"));
}

QString testoAMano(const std::optional<QString>& testo, const AppStato& stato) {
    QStringList paragrafi;
    if (testo) paragrafi << erroreInParole(*testo);
    const Manifest* m = manifestDi(stato);
    paragrafi << tx("agApro").arg(m ? q(m->versione) : tx("agVersioneNuova"));
    return paragrafi.join(u("\n\n"));
}

RigaAggiornamenti::RigaAggiornamenti(AppStato& stato, QObject* parent)
    : QObject(parent),
      apri([&stato](QString indirizzo) { return stato.apriPagina(std::move(indirizzo)); }),
      _stato(stato) {
#ifdef Q_OS_ANDROID
    permessoDiSistema = true;
#endif
    // Every change of the state re-emits cambiata, and each property of the row is recomputed on
    // its next read.
    _stato.ascoltaCambi(this, [this] { cambiata(); });
}

QString RigaAggiornamenti::titolo() const {
    return tx("agVersione");
}

QString RigaAggiornamenti::icona() const {
    return cePiuNuova(_stato) ? QStringLiteral("system_update") : QStringLiteral("verified");
}

QString RigaAggiornamenti::pulsante() const {
    // Without a release key there is no button; installed by a package manager, the row only
    // offers a check.
    if (_stato.chiaveRilasci().isEmpty()) return {};
    if (_stato.dalGestorePacchetti()) return QStringLiteral("controlla");
    return cePiuNuova(_stato) ? QStringLiteral("aggiorna") : QStringLiteral("controlla");
}

QString RigaAggiornamenti::testoPulsante() const {
    const QString p = pulsante();
    if (p == QStringLiteral("aggiorna")) return tx("aggiorna");
    if (p == QStringLiteral("controlla")) return tx(controllando ? "agControllo" : "agControlla");
    return {};
}

bool RigaAggiornamenti::pulsanteAbilitato() const {
    const QString p = pulsante();
    // Disabled while a download or an installation is running, so a second one cannot start.
    if (p == QStringLiteral("aggiorna")) return !_stato.progressoScaricamento && !_stato.installando;
    if (p == QStringLiteral("controlla")) return !controllando;
    return false;
}

void RigaAggiornamenti::premi() {
    // Checked here too because QML may call premi on a disabled button.
    if (!pulsanteAbilitato()) return;
    if (pulsante() == QStringLiteral("aggiorna"))
        aggiornaOra();
    else [[maybe_unused]]
        auto t = _controlla();
}

QCoro::Task<void> RigaAggiornamenti::_controlla() {
    QPointer<RigaAggiornamenti> io(this);
    // Set before the await so the button shows the checking label and is disabled until the check
    // ends.
    controllando = true;
    Q_EMIT cambiata();
    co_await _stato.controllaAggiornamenti(true);
    // The row may have been destroyed during the check; its members must not be touched then.
    if (!io) co_return;
    controllando = false;
    Q_EMIT cambiata();
}

void RigaAggiornamenti::aggiornaOra() {
    const Manifest* m = manifestDi(_stato);
    if (!m) return;
    _mostra(QStringLiteral("conferma"), tx("agAggiornoAlla").arg(q(m->versione)), testoConfermaAggiornamento(*m),
            tx("agNo"), tx("aggiorna"));
}

void RigaAggiornamenti::rispondi(bool si) {
    // Kept before closing, because _chiudiDialogo clears _dialogo. The dialog is closed first, so
    // any dialog opened by the branches below stays shown.
    const QString d = _dialogo;
    _chiudiDialogo();
    if (d == QStringLiteral("conferma")) {
        if (si) [[maybe_unused]]
            auto t = _installa();
    } else if (d == QStringLiteral("mano")) {
        if (si) [[maybe_unused]]
            auto t = apri(_stato.paginaDownload());
    } else if (d == QStringLiteral("permesso")) {
        if (!si) {
            // A refusal leads to the manual download dialog, with no error paragraph.
            _apriPagina(std::nullopt);
            return;
        }
        // On such a system asking again leads the person to the setting.
        if (!_stato.puoInstallare()) _apriPagina(tx("agNonTrovata"));
    }
}

QCoro::Task<void> RigaAggiornamenti::_installa() {
    QPointer<RigaAggiornamenti> io(this);
    std::optional<QString> guasto;
    try {
        co_await _stato.installaAggiornamento();
    } catch (const ErroreAggiornamento& e) {
        // Only these failures keep a text to act on; any other exception leaves guasto empty, and
        // nothing is shown.
        guasto = q(e.what());
    } catch (const std::exception& e) {
        // The row shows nothing for these: only the log keeps them.
        qCWarning(logRigaAggiornamenti).noquote() << "aggiornamento non riuscito:" << e.what();
    }
    // Nothing to show, or the row is gone.
    if (!io || !guasto) co_return;
    if (*guasto != kPermesso) {
        // Any other refusal goes to the manual dialog with the error in words above the
        // instructions.
        _apriPagina(guasto);
    } else if (permessoDiSistema) {
        _chiediPermesso();
    } else {
        // The installation folder cannot be written: only the download page helps.
        [[maybe_unused]] auto t = apri(_stato.paginaDownload());
    }
}

void RigaAggiornamenti::_apriPagina(std::optional<QString> testo) {
    _mostra(QStringLiteral("mano"), tx("agDaFare"), testoAMano(testo, _stato), tx("agPiuTardi"), tx("agApriPagina"));
}

void RigaAggiornamenti::_chiediPermesso() {
    _mostra(QStringLiteral("permesso"), tx("agAndroid"), tx("agAndroidTesto"), tx("agAproPagina"),
            tx("agVaiImpostazioni"));
}

// Replaces any open dialog; the labels are read by QML through the dialog properties.
void RigaAggiornamenti::_mostra(QString tipo, QString titolo, QString testo, QString no, QString si) {
    _dialogo = std::move(tipo);
    _titolo = std::move(titolo);
    _testo = std::move(testo);
    _no = std::move(no);
    _si = std::move(si);
    Q_EMIT cambiataDialogo();
}

// Only the kind is cleared; an empty kind means no dialog, and the old labels stay until the next
// _mostra.
void RigaAggiornamenti::_chiudiDialogo() {
    _dialogo.clear();
    Q_EMIT cambiataDialogo();
}

}  // namespace olmavanti
