// Start-up: single instance, application state, update housekeeping, notifications, tray,
// and the root screen, strictly in this order.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/app_stato.h"
#include "app/finestra_principale.h"
#include "app/istanza_unica.h"
#include "app/notifiche.h"
#include "app/vassoio.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/memoria.h"
#ifdef OLMAVANTI_SCHERMI_A_PARTE
#include "app/finestra_pigra.h"
#else
#include "ui/finestra.h"
#endif

using namespace olmavanti;

// The version this program reports; a test-only variant of the entry point stands for a newer
// release (see cmake/Pacchetto.cmake).
#ifndef OLMAVANTI_VERSIONE_PROGRAMMA
#define OLMAVANTI_VERSIONE_PROGRAMMA OLMAVANTI_VERSIONE
#endif

namespace {

// Everything below lives for the whole run.
std::unique_ptr<FinestraPrincipale> finestra;
AppStato* stato = nullptr;
Notifiche* notifiche = nullptr;
Vassoio* vassoio = nullptr;

void _mostraFinestra() {
    if (finestra) finestra->mostra();
}
void _apriRichiesta(const QString& id) {
    if (finestra) finestra->apriRichiesta(id);
}
void _apriProposta(const QString& id) {
    if (finestra) finestra->apriProposta(id);
}

QCoro::Task<void> avvio(QStringList argomenti) {
    bool primo = false;
    try {
        primo = co_await IstanzaUnica::prendi(ArchivioApp::cartellaPredefinita(), _mostraFinestra);
    } catch (const std::exception& e) {
        qCritical("avvio: %s", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    if (!primo) {
        // Another instance runs and has been asked to show itself.
        QCoreApplication::exit(0);
        co_return;
    }
    stato = new AppStato();
    // A hidden start (as at login) never shows the window by itself.
    const bool nascosta = argomenti.contains(QStringLiteral("--nascosta"));
#ifdef OLMAVANTI_SCHERMI_A_PARTE
    finestra = std::make_unique<FinestraPigra>(*stato, nascosta, FinestraPigra::dalModulo());
#else
    finestra = preparaFinestra(*stato, nascosta);
#endif
    co_await stato->avvia();
    qInfo("olmavanti avviato");
    // The stored ledger and the vault sync were parsed: what they left behind goes back.
    restituisciMemoria();
    QCoro::connect(stato->buttaVersionePrecedente(), stato, [] {});
    stato->avviaControlloAggiornamenti();
    notifiche = new Notifiche(*stato, _apriRichiesta, _apriProposta, _mostraFinestra);
    co_await notifiche->avvia();
    vassoio = new Vassoio(*stato, _mostraFinestra, [] { QCoreApplication::quit(); });
    finestra->consegnaRadice(*notifiche);
}

}  // namespace

int main(int argc, char** argv) {
    // Asked by release scripts and tests, before anything else starts (no instance, no window).
    if (argc == 2 && std::strcmp(argv[1], "--versione") == 0) {
        std::printf("olmavanti %s\n", OLMAVANTI_VERSIONE_PROGRAMMA);
        return 0;
    }
    // Before anything secret is in memory: no core file, no reading of this process by others.
    const bool protetto = proteggiProcesso();
#ifdef __GLIBC__
    // One heap: the large answers parsed on worker threads (ledger, vault sync) would otherwise
    // leave per-thread arenas resident for the whole run in a process that mostly waits.
    mallopt(M_ARENA_MAX, 1);
    // Large blocks always get pages of their own, returned whole when freed: by default the
    // first large block freed raises this bound, and the next multi-megabyte answers would then
    // sit in the heap among long-lived objects.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("olmavanti"));
    QApplication::setDesktopFileName(QStringLiteral("olmavanti"));
    // Closing the window only hides it: the application lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef Q_OS_LINUX
    if (!protetto) qWarning("avvio: non riesco a proteggere la memoria del processo dai core dump");
#else
    Q_UNUSED(protetto);
#endif
    QTimer::singleShot(0, &app, [] { avvio(QApplication::arguments()); });
    const int esito = app.exec();
    finestra.reset();
    return esito;
}
