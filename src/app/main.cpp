#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTimer>

#include "app/app_stato.h"
#include "app/istanza_unica.h"
#include "piattaforma/archivio_app.h"
#include "ui/finestra.h"

using namespace olmavanti;

namespace {

Finestra* finestra = nullptr;

QCoro::Task<void> avvio(QStringList argomenti) {
    bool primo = false;
    try {
        const QString cartella = ArchivioApp::cartellaPredefinita();
        std::function<void()> mostra = [] {
            if (finestra) finestra->mostra();
        };
        primo = co_await IstanzaUnica::prendi(cartella, std::move(mostra));
    } catch (const std::exception& e) {
        qCritical("avvio: %s", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    if (!primo) {
        QCoreApplication::exit(0);
        co_return;
    }
    auto* stato = new AppStato();  // lives for the whole run
    finestra = new Finestra(*stato);
    // A hidden start never shows the window by itself.
    if (!argomenti.contains(QStringLiteral("--nascosta"))) finestra->show();
    co_await stato->avvia();
    qInfo("olmavanti avviato");
    // The previous version's folder left by an update, then the periodic update checks.
    QCoro::connect(stato->buttaVersionePrecedente(), stato, [] {});
    stato->avviaControlloAggiornamenti();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("olmavanti"));
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, &app, [] { avvio(QApplication::arguments()); });
    return app.exec();
}
