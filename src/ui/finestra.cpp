#include "ui/finestra.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/app_stato.h"
#include "core/proto/protocollo.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logFinestra, "olmavanti.finestra")

Finestra::Finestra(AppStato& stato, QWidget* parent)
    : QWidget(parent), _stato(stato), _fase(new QLabel(this)), _codice(new QLabel(this)), _errore(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Olmavanti"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(_fase);
    l->addWidget(_codice);
    l->addWidget(_errore);
    _errore->setWordWrap(true);
    connect(&_stato, &AppStato::cambiato, this, &Finestra::ridisegna);
    ridisegna();
}

namespace {

class FinestraWidget : public FinestraPrincipale {
public:
    explicit FinestraWidget(AppStato& stato) : _w(new Finestra(stato)) {}
    ~FinestraWidget() override { delete _w; }
    void mostra() override { _w->mostra(); }
    void apriRichiesta(const QString&) override { _w->mostra(); }
    void apriProposta(const QString&) override { _w->mostra(); }
    void consegnaRadice(Notifiche&) override {}

private:
    Finestra* _w;
};

}  // namespace

std::unique_ptr<FinestraPrincipale> preparaFinestra(AppStato& stato, bool nascosta) {
    auto f = std::make_unique<FinestraWidget>(stato);
    if (!nascosta) f->mostra();
    return f;
}

void Finestra::closeEvent(QCloseEvent* e) {
    // Closing hides: the application keeps running in the tray.
    e->ignore();
    hide();
}

void Finestra::mostra() {
    qCInfo(logFinestra) << "finestra mostrata";
    show();
    raise();
    activateWindow();
}

void Finestra::ridisegna() {
    static const char* nomi[] = {"Avvio…", "Configurazione", "Ingresso nel gruppo", "Pronto"};
    _fase->setText(QString::fromUtf8(nomi[static_cast<int>(_stato.fase)]));
    if (_stato.fase != Fase::avvio)
        _codice->setText(QStringLiteral("Codice di questo dispositivo: ") +
                         QString::fromStdString(codiceAbbinamento(_stato.io().pub())));
    _errore->setText(_stato.errore.value_or(QString()));
}

}  // namespace olmavanti
