/*
 * Acts as the root presenter of the screens. It picks the screen (startup, configuration or home)
 * from the application phase, keeps the screens' language in step with the configuration, and
 * animates the palette between light and dark. On each state change _aggiorna recomputes the
 * language and creates or drops the Home presenter. Until consegna runs, only the startup screen
 * shows and no card opens. Request and proposal cards are built here and handed over through
 * apriScheda.
 */
#include "ui/radice.h"

#include <QColor>
#include <QQmlEngine>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "ui/configurazione.h"
#include "ui/errori.h"
#include "ui/home.h"
#include "ui/scheda_proposta.h"
#include "ui/scheda_richiesta.h"
#include "ui/schemi.h"
#include "ui/tema_sistema.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

// Only a string "lingua" counts. A missing or non-string value leaves the choice to linguaInForza
// with the system language.
std::optional<QString> linguaConfigurata(const AppStato& stato) {
    const Json& c = stato.config();
    auto it = c.find("lingua");
    if (it == c.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

Radice::Radice(AppStato& stato, AzioniApp azioni, TemaSistema& tema, QString linguaSistema, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _tema(tema),
      _linguaSistema(std::move(linguaSistema)) {
    // First in line: every presenter that redraws on the same notification finds the language
    // already switched.
    _stato.ascoltaCambi(this, [this] { _aggiorna(); });
    _lingua = linguaInForza(linguaConfigurata(_stato), _linguaSistema);
    impostaLinguaSchermi(_lingua);
    _configurazione = new Configurazione(_stato, _azioni, this);
    // _passo runs from 0 for light to 1 for dark. Each theme change restarts the animation from
    // the current step, so a switch mid-transition turns back without a jump.
    _passo = _tema.scuro() ? 1 : 0;
    _passaggio = new QVariantAnimation(this);
    _passaggio->setDuration(200);
    connect(_passaggio, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _passo = v.toDouble();
        Q_EMIT coloriCambiati();
    });
    connect(&_tema, &TemaSistema::cambiato, this, [this](bool scuro) {
        _passaggio->stop();
        _passaggio->setStartValue(_passo);
        _passaggio->setEndValue(scuro ? 1.0 : 0.0);
        _passaggio->start();
        Q_EMIT cambiata();
    });
    _aggiorna();
}

Radice::~Radice() = default;

QString Radice::titolo() const {
    return T::per(_lingua).titoloApp();
}

QVariantMap Radice::testi() const {
    return testiSchermi();
}

QString Radice::schermata() const {
    // Before consegna the startup screen shows whatever the phase.
    if (!_consegnata) return QStringLiteral("avvio");
    switch (_stato.fase) {
        case Fase::avvio:
            return QStringLiteral("avvio");
        case Fase::configurazione:
        case Fase::ingresso:
            return QStringLiteral("configurazione");
        case Fase::pronto:
            return QStringLiteral("home");
    }
    // Reached only for a phase value outside the listed cases.
    return QStringLiteral("avvio");
}

QString Radice::testoAvvio() const {
    if (_stato.fase != Fase::avvio) return {};
    return _stato.errore ? erroreInParole(*_stato.errore) : QString();
}

bool Radice::scuro() const {
    return _tema.scuro();
}

QVariantMap Radice::coloriA(double passo) {
    QVariantMap out;
    auto canale = [passo](unsigned a, unsigned b, int spostamento) {
        // Each channel is interpolated linearly between the light and dark colour; shifts 16, 8
        // and 0 pick red, green and blue. Example: light 0x20, dark 0xA0 at passo 0.5 gives 32 +
        // (160 − 32) × 0.5 = 96.
        const double x = (a >> spostamento) & 0xff, y = (b >> spostamento) & 0xff;
        return static_cast<int>(std::lround(x + (y - x) * passo));
    };
    for (const auto& c : schemi::kColori)
        out.insert(QString::fromLatin1(c.nome),
                   QColor(canale(c.chiaro, c.scuro, 16), canale(c.chiaro, c.scuro, 8), canale(c.chiaro, c.scuro, 0)));
    return out;
}

void Radice::consegna(Notifiche* notifiche) {
    _notifiche = notifiche;
    _consegnata = true;
    _aggiorna();
}

void Radice::impostaVisibile(bool visibile) {
    _visibile = visibile;
    if (_home) _home->impostaAttiva(visibile);
}

void Radice::_aggiorna() {
    _lingua = linguaInForza(linguaConfigurata(_stato), _linguaSistema);
    impostaLinguaSchermi(_lingua);
    // The home screen lives only in its phase: its selected section does not survive a change.
    const bool serveHome = _consegnata && _stato.fase == Fase::pronto;
    // A new home inherits _visibile, so one created while the window is hidden starts inactive.
    if (serveHome && !_home) {
        _home = new Home(_stato, _azioni, this);
        _home->impostaAttiva(_visibile);
        connect(_home, &Home::apriRichiesta, this, [this](const QString& id) { apriRichiesta(id); });
        connect(_home, &Home::apriProposta, this, [this](const QString& id) { apriProposta(id); });
    } else if (!serveHome && _home) {
        // deleteLater defers the deletion to the event loop instead of destroying the home inside
        // this notification.
        _home->deleteLater();
        _home = nullptr;
    }
    Q_EMIT cambiata();
}

bool Radice::apriRichiesta(const QString& id, bool subito) {
    // Before consegna, without an engine, or for an unknown id, nothing opens and false is
    // returned.
    if (!_consegnata || !_stato.motore) return false;
    auto it = _stato.motore->richieste.find(id.toStdString());
    if (it == _stato.motore->richieste.end()) return false;
    // The card keeps the request as it was when opened.
    auto* scheda = new SchedaRichiesta(_stato, it->second, _lingua, _azioni, this);
    // C++ ownership keeps the QML engine from collecting the card; as a child of this root it goes
    // with it.
    QQmlEngine::setObjectOwnership(scheda, QQmlEngine::CppOwnership);
    Q_EMIT apriScheda(QStringLiteral("SchedaRichiesta.qml"), scheda, subito);
    return true;
}

bool Radice::apriProposta(const QString& id, bool subito) {
    if (!_consegnata || !_stato.motore) return false;
    auto it = _stato.motore->proposte.find(id.toStdString());
    if (it == _stato.motore->proposte.end()) return false;
    auto* scheda = new SchedaProposta(_stato, it->second, _azioni, this);
    QQmlEngine::setObjectOwnership(scheda, QQmlEngine::CppOwnership);
    Q_EMIT apriScheda(QStringLiteral("SchedaProposta.qml"), scheda, subito);
    return true;
}

}  // namespace olmavanti
