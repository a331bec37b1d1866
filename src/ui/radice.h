#pragma once
// The root of the screens: language, title, light or dark, the screen of the phase, and the
// cards pushed over it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QVariantMap>

#include "ui/azioni.h"
#include "ui/configurazione.h"

namespace olmavanti {

class AppStato;
class Home;
class Notifiche;
class TemaSistema;

class Radice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lingua READ lingua NOTIFY cambiata)
    Q_PROPERTY(QString titolo READ titolo NOTIFY cambiata)
    Q_PROPERTY(QVariantMap testi READ testi NOTIFY cambiata)
    Q_PROPERTY(QString schermata READ schermata NOTIFY cambiata)
    Q_PROPERTY(QString testoAvvio READ testoAvvio NOTIFY cambiata)
    Q_PROPERTY(olmavanti::Configurazione* configurazione READ configurazione CONSTANT)
    Q_PROPERTY(olmavanti::Home* home READ home NOTIFY cambiata)
    Q_PROPERTY(bool scuro READ scuro NOTIFY cambiata)
    Q_PROPERTY(QVariantMap colori READ colori NOTIFY coloriCambiati)
public:
    // `linguaSistema`: the system's locale name (QLocale::system().name() in the application).
    Radice(AppStato& stato, AzioniApp azioni, TemaSistema& tema, QString linguaSistema, QObject* parent = nullptr);
    ~Radice() override;

    QString lingua() const { return _lingua; }
    QString titolo() const;
    // The fixed labels of the QML files, in the language in force.
    QVariantMap testi() const;
    // "avvio", "configurazione" or "home".
    QString schermata() const;
    // The start-up failure shown in place of the progress indicator; empty while starting.
    QString testoAvvio() const;
    // The presenter of the set-up screen.
    Configurazione* configurazione() const { return _configurazione; }
    Home* home() const { return _home; }
    bool scuro() const;
    // The colours in force by name ("primary", "onSurface", …); a change of the system's
    // scheme moves them from one scheme to the other over 200 ms.
    QVariantMap colori() const { return coloriA(_passo); }
    // The two schemes mixed: 0 light, 1 dark.
    static QVariantMap coloriA(double passo);

    // The start-up is over and the notifications exist: the screen of the phase replaces the
    // start-up page. Before it, cards cannot open.
    void consegna(Notifiche* notifiche);
    // Whether the window is on screen: a hidden window's presenters wait instead of redrawing.
    void impostaVisibile(bool visibile);
    bool consegnata() const { return _consegnata; }
    Notifiche* notifiche() const { return _notifiche; }

    // Open the card of a pending request / proposal; false when it is no longer pending or
    // no screen is there yet (the window only comes forward).
    Q_INVOKABLE bool apriRichiesta(const QString& id, bool subito = false);
    Q_INVOKABLE bool apriProposta(const QString& id, bool subito = false);

Q_SIGNALS:
    void cambiata();
    void coloriCambiati();
    // Push a card: its QML file ("SchedaRichiesta.qml"), its presenter, whether without
    // transition (opened from a notification).
    void apriScheda(const QString& pagina, QObject* scheda, bool subito);

private:
    void _aggiorna();

    AppStato& _stato;
    AzioniApp _azioni;
    TemaSistema& _tema;
    QString _linguaSistema;
    QString _lingua;
    Configurazione* _configurazione = nullptr;
    QPointer<Home> _home;
    Notifiche* _notifiche = nullptr;
    bool _consegnata = false;
    bool _visibile = true;
    double _passo = 0;
    QVariantAnimation* _passaggio = nullptr;
};

}  // namespace olmavanti
