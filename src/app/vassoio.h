#pragma once
// The tray icon: a tooltip that counts what waits, "Apri Olmavanti" and "Esci".
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;
class QMenu;

class QAction;

namespace olmavanti {

class AppStato;

// "Olmavanti", or "Olmavanti · N in attesa" while N requests and proposals wait.
QString testoVassoio(std::size_t inAttesa);
// The tray image: with a dot while something waits (where notifications have no buttons the
// tray is how a person learns of it).
QImage immagineVassoio(const QImage& base, std::size_t inAttesa);

class Vassoio : public QObject {
    Q_OBJECT
public:
    // Creates nothing when the system has no tray: the application runs without one.
    Vassoio(AppStato& stato, std::function<void()> mostraFinestra, std::function<void()> esci,
            QObject* parent = nullptr);
    ~Vassoio() override;
    bool presente() const { return _icona != nullptr; }
    QString suggerimento() const;

private:
    void _aggiorna();
    AppStato& _stato;
    QSystemTrayIcon* _icona = nullptr;
    QString _lingua;  // the language of the menu and tooltip as last written
    QMenu* _menu = nullptr;
    QAction* _apri = nullptr;
    QAction* _esci = nullptr;
    QImage _base;
};

}  // namespace olmavanti
