#pragma once
// The main window: Qt Quick screens in one QML engine, built the first time the window is
// shown (a hidden start loads no QML). Its close button hides it: the application lives on
// in the tray.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <memory>

#include "app/finestra_principale.h"
#include "ui/azioni.h"

class QQmlApplicationEngine;

class QTranslator;

namespace olmavanti {

class AppStato;
class Radice;
class TemaSistema;

class FinestraQml : public QObject, public FinestraPrincipale {
    Q_OBJECT
public:
    // `linguaSistema`: the system's locale name (empty: QLocale::system()).
    FinestraQml(AppStato& stato, AzioniApp azioni, QString linguaSistema = {});
    ~FinestraQml() override;

    void mostra() override;
    void apriRichiesta(const QString& id) override;
    void apriProposta(const QString& id) override;
    void consegnaRadice(Notifiche& notifiche) override;

    // Builds the QML engine and the window without showing it (first use, screenshots).
    QQuickWindow* carica();
    QQuickWindow* finestra() const { return _finestra; }
    QQmlApplicationEngine* motoreQml() const { return _qml.get(); }
    Radice& radice() const { return *_radice; }
    TemaSistema& tema() const { return *_tema; }

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    void _traduzioni();

    AppStato& _stato;
    std::unique_ptr<TemaSistema> _tema;
    std::unique_ptr<Radice> _radice;
    std::unique_ptr<QQmlApplicationEngine> _qml;
    QPointer<QQuickWindow> _finestra;
    std::unique_ptr<QTranslator> _traduttoreQt;
    std::unique_ptr<QTranslator> _traduttoreBase;
    QString _linguaTradotta;
};

// Called by main before the application state starts: a non-hidden start shows the window
// at once, with the start-up progress.
std::unique_ptr<FinestraPrincipale> preparaFinestra(AppStato& stato, bool nascosta);

}  // namespace olmavanti
