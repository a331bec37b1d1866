/*
 * Puts up the tray icon with an open entry and a quit entry. It keeps the tooltip, the badge and
 * the menu labels in step with the count of waiting requests and proposals. The constructor wires
 * the menu actions and icon clicks to the callbacks it receives and subscribes to `AppStato`'s
 * signals. `_aggiorna` recounts and rewrites everything.
 */
#include "app/vassoio.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

#include "app/app_stato.h"
#include "app/testi_app.h"
#include "core/motore/evento.h"
#include "core/motore/motore.h"

namespace olmavanti {

QString testoVassoio(std::size_t inAttesa) {
    if (inAttesa == 0) return ta("titoloApp");
    return ta("vassoioInAttesa").arg(static_cast<qulonglong>(inAttesa));
}

QImage immagineVassoio(const QImage& base, std::size_t inAttesa) {
    if (inAttesa == 0 || base.isNull()) return base;
    QImage out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The dot's diameter is two fifths of the width, at least 4. On a 32-pixel icon it is 12,
    // drawn from x=20 in the top-right corner with a pen 1 pixel wide (12/8).
    const int d = std::max(4, out.width() * 2 / 5);
    p.setPen(QPen(Qt::white, std::max(1, d / 8)));
    p.setBrush(QColor(0xD3, 0x2F, 0x2F));
    p.drawEllipse(QRect(out.width() - d, 0, d - 1, d - 1));
    return out;
}

Vassoio::Vassoio(AppStato& stato, std::function<void()> mostraFinestra, std::function<void()> esci, QObject* parent)
    : QObject(parent), _stato(stato) {
    // Returning here leaves every pointer null and connects no signal, so `_aggiorna`, which
    // dereferences them, is never reached.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    _menu = new QMenu();
    _apri = _menu->addAction(ta("vassoioApri"));
    connect(_apri, &QAction::triggered, this, [mostraFinestra] { mostraFinestra(); });
    _menu->addSeparator();
    _esci = _menu->addAction(ta("vassoioEsci"));
    connect(_esci, &QAction::triggered, this, [esci] { esci(); });
    _base = QImage(QStringLiteral(":/assets/icona.png"));
    _icona = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/icona.png")), this);
    _icona->setToolTip(ta("titoloApp"));
    _icona->setContextMenu(_menu);
    connect(_icona, &QSystemTrayIcon::activated, this, [mostraFinestra](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) mostraFinestra();
    });
    connect(&_stato, &AppStato::evento, this, [this](std::shared_ptr<const Evento> e) {
        if (come<EvRichiesta>(*e) || come<EvGestita>(*e) || come<EvProposta>(*e) || come<EvPropostaGestita>(*e))
            _aggiorna();
    });
    // A language chosen in the settings reaches the menu and the tooltip at once.
    connect(&_stato, &AppStato::cambiato, this, [this] {
        // `cambiato` fires on any state change, so the rewrite is skipped when the language is
        // unchanged. `_lingua` starts empty, so the first signal always rewrites.
        if (linguaApp() == _lingua) return;
        _aggiorna();
    });
    _icona->show();
}

Vassoio::~Vassoio() {
    // The menu was created without a parent, so nothing else deletes it.
    delete _menu;
}

QString Vassoio::suggerimento() const {
    return _icona ? _icona->toolTip() : QString();
}

void Vassoio::_aggiorna() {
    // Recounted from the engine's maps at each event, so it never drifts.
    std::size_t n = 0;
    // Before an engine exists, the count stays 0 and the plain title shows.
    if (_stato.motore) n = _stato.motore->richieste.size() + _stato.motore->proposte.size();
    _lingua = linguaApp();
    _apri->setText(ta("vassoioApri"));
    _esci->setText(ta("vassoioEsci"));
    _icona->setToolTip(testoVassoio(n));
    _icona->setIcon(QIcon(QPixmap::fromImage(immagineVassoio(_base, n))));
}

}  // namespace olmavanti
