#pragma once
// The system's light or dark preference, followed while it changes: on Linux the desktop
// portal's appearance setting, on Windows the personalisation setting.
#include <QDBusVariant>
#include <QObject>

namespace olmavanti {

class TemaSistema : public QObject {
    Q_OBJECT
public:
    explicit TemaSistema(QObject* parent = nullptr);
    bool scuro() const { return _scuro; }
    // Fixes the scheme and stops following the system (screenshots, tests).
    void fissa(bool scuro);

Q_SIGNALS:
    void cambiato(bool scuro);

private Q_SLOTS:
    void _impostazioneCambiata(const QString& spazio, const QString& chiave, const QDBusVariant& valore);

private:
    void _imposta(bool scuro);
    bool _scuro = false;
    bool _fisso = false;
};

}  // namespace olmavanti
