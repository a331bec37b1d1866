/*
 * Owns the main window's presenter tree and, lazily, its QML engine. The constructor builds the
 * theme and the `Radice` presenter and keeps the presenter invisible. `carica` creates the engine,
 * installs Qt's translations, exposes `radice` to QML, loads Main.qml and hooks the window's close
 * and visibility. `mostra` and the `apri…` calls go through `carica`, so the engine exists only
 * once something is shown or loaded. `_traduzioni` runs again on every `Radice::cambiata`, but it
 * swaps Qt's translators only when the language changed.
 */
#include "ui/finestra.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTranslator>

#include "app/app_stato.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/scheda_proposta.h"
#include "ui/scheda_richiesta.h"
#include "ui/tema_sistema.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logFinestra, "olmavanti.finestra")

FinestraQml::FinestraQml(AppStato& stato, AzioniApp azioni, QString linguaSistema)
    : _stato(stato), _tema(std::make_unique<TemaSistema>()) {
    // An empty language falls back to the system locale's name, such as "it_IT", which `Radice`
    // then receives.
    if (linguaSistema.isEmpty()) linguaSistema = QLocale::system().name();
    _radice = std::make_unique<Radice>(_stato, std::move(azioni), *_tema, linguaSistema);
    // Nothing on screen until the first `mostra`.
    _radice->impostaVisibile(false);
}

FinestraQml::~FinestraQml() {
    // The window sends itself events while it is destroyed, when it is no longer a Qt Quick
    // window: the filter has nothing to do then.
    if (_finestra) _finestra->removeEventFilter(this);
    // The window goes before the presenters its bindings read.
    _qml.reset();
}

QQuickWindow* FinestraQml::carica() {
    if (_finestra) return _finestra;
    qCInfo(logFinestra) << "carico le schermate";
    // A function-local static sets the style once per process, even if several windows load; the
    // style must be set before the engine loads any QML.
    static const bool stile = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(stile);
    // A missing icon font is only logged, and loading goes on.
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/olmavanti/caratteri/MaterialIcons-Regular.ttf")) < 0)
        qCWarning(logFinestra) << "caratteri delle icone non caricati";
    _qml = std::make_unique<QQmlApplicationEngine>();
    // Translators are installed before the load, so the first QML texts already use the current
    // language.
    _traduzioni();
    connect(_radice.get(), &Radice::cambiata, this, &FinestraQml::_traduzioni);
    _qml->rootContext()->setContextProperty(QStringLiteral("radice"), _radice.get());
    _qml->load(QUrl(QStringLiteral("qrc:/olmavanti/qml/Main.qml")));
    const auto radici = _qml->rootObjects();
    // A load whose first root object is not a QQuickWindow counts as failed and returns null;
    // `mostra` then does nothing.
    _finestra = radici.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(radici.first());
    if (!_finestra) {
        qCCritical(logFinestra) << "la finestra non si carica";
        return nullptr;
    }
    _finestra->installEventFilter(this);
    // The presenter tree follows the window's visibility, including hides caused by the close
    // button.
    connect(_finestra, &QWindow::visibleChanged, this, [this](bool v) { _radice->impostaVisibile(v); });
    return _finestra;
}

void FinestraQml::_traduzioni() {
    // Qt's own texts of standard controls follow the language in force.
    const QString lingua = _radice->lingua();
    // Nothing is redone while the language stays the same.
    if (lingua == _linguaTradotta) return;
    _linguaTradotta = lingua;
    // Old translators are removed from the application before their unique_ptrs are replaced, so
    // none is destroyed while it is still installed.
    for (auto* t : {_traduttoreQt.get(), _traduttoreBase.get()})
        if (t) QCoreApplication::removeTranslator(t);
    _traduttoreQt = std::make_unique<QTranslator>();
    _traduttoreBase = std::make_unique<QTranslator>();
    const QString cartella = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A catalogue that fails to load is not installed, and Qt's own texts keep their default
    // language.
    if (_traduttoreQt->load(QStringLiteral("qt_") + lingua, cartella))
        QCoreApplication::installTranslator(_traduttoreQt.get());
    if (_traduttoreBase->load(QStringLiteral("qtbase_") + lingua, cartella))
        QCoreApplication::installTranslator(_traduttoreBase.get());
    // retranslate makes QML bindings re-read their translated strings; before the first `carica`
    // there is no engine to retranslate.
    if (_qml) _qml->retranslate();
}

bool FinestraQml::eventFilter(QObject* oggetto, QEvent* evento) {
    // Only a close of this window is intercepted; returning true keeps Qt from closing it.
    if (evento->type() == QEvent::Close && oggetto == _finestra) {
        // The application lives on in the tray.
        evento->ignore();
        _finestra->hide();
        return true;
    }
    return QObject::eventFilter(oggetto, evento);
}

void FinestraQml::mostra() {
    if (!carica()) return;
    qCInfo(logFinestra) << "finestra mostrata";
    _radice->impostaVisibile(true);
    _finestra->show();
    _finestra->raise();
    _finestra->requestActivate();
}

void FinestraQml::apriRichiesta(const QString& id) {
    mostra();
    // The window is shown first, so the engine and its screens exist before the request is opened.
    _radice->apriRichiesta(id, true);
}

void FinestraQml::apriProposta(const QString& id) {
    mostra();
    _radice->apriProposta(id, true);
}

void FinestraQml::consegnaRadice(Notifiche& notifiche) {
    _radice->consegna(&notifiche);
}

std::unique_ptr<FinestraPrincipale> preparaFinestra(AppStato& stato, bool nascosta) {
    auto f = std::make_unique<FinestraQml>(stato, azioniDi(stato));
    // A hidden start builds no QML until `mostra` or `carica` is called.
    if (!nascosta) f->mostra();
    return f;
}

}  // namespace olmavanti
