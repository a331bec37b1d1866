#pragma once
// The "Versione" row of the settings and its dialogs: confirmation of an update, the manual
// download, and (where the system must allow installing) the permission request.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace olmavanti {

class AppStato;
struct Manifest;

// " (11.8 MB)" for a release of that size; "" without an entry for this platform.
QString testoDimensione(const Manifest& m);
// The row's text, lines joined by "\n".
QString testoRigaAggiornamenti(const AppStato& stato);
// The paragraphs of the update confirmation.
QString testoConfermaAggiornamento(const Manifest& m);
// The paragraphs of the manual-download dialog.
QString testoAMano(const std::optional<QString>& testo, const AppStato& stato);

class RigaAggiornamenti : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString icona READ icona NOTIFY cambiata)
    Q_PROPERTY(QString titolo READ titolo NOTIFY cambiata)
    Q_PROPERTY(QString testo READ testo NOTIFY cambiata)
    Q_PROPERTY(bool treRighe READ treRighe NOTIFY cambiata)
    Q_PROPERTY(QString pulsante READ pulsante NOTIFY cambiata)
    Q_PROPERTY(QString testoPulsante READ testoPulsante NOTIFY cambiata)
    Q_PROPERTY(bool pulsanteAbilitato READ pulsanteAbilitato NOTIFY cambiata)
    Q_PROPERTY(QString dialogo READ dialogo NOTIFY cambiataDialogo)
    Q_PROPERTY(QString dialogoTitolo READ dialogoTitolo NOTIFY cambiataDialogo)
    Q_PROPERTY(QString dialogoTesto READ dialogoTesto NOTIFY cambiataDialogo)
    Q_PROPERTY(QString dialogoNo READ dialogoNo NOTIFY cambiataDialogo)
    Q_PROPERTY(QString dialogoSi READ dialogoSi NOTIFY cambiataDialogo)
public:
    RigaAggiornamenti(AppStato& stato, QObject* parent = nullptr);

    QString icona() const;
    QString titolo() const;
    QString testo() const { return testoRigaAggiornamenti(_stato); }
    bool treRighe() const { return testo().count(QLatin1Char('\n')) >= 2; }
    // "" (no button), "aggiorna" or "controlla".
    QString pulsante() const;
    QString testoPulsante() const;
    bool pulsanteAbilitato() const;
    // "" (none), "conferma", "mano" or "permesso".
    QString dialogo() const { return _dialogo; }
    QString dialogoTitolo() const { return _titolo; }
    QString dialogoTesto() const { return _testo; }
    QString dialogoNo() const { return _no; }
    QString dialogoSi() const { return _si; }

    // The row's button.
    Q_INVOKABLE void premi();
    // The confirmation and installation flow (also from the home screen's notice).
    Q_INVOKABLE void aggiornaOra();
    // The open dialog's answer.
    Q_INVOKABLE void rispondi(bool si);

    QCoro::Task<void> _controlla();
    QCoro::Task<void> _installa();
    void _apriPagina(std::optional<QString> testo);
    void _chiediPermesso();

    // Opens the download page; replaceable (tests).
    std::function<QCoro::Task<bool>(QString)> apri;
    // Whether this system asks the person before an application may install (Android).
    bool permessoDiSistema = false;
    bool controllando = false;

Q_SIGNALS:
    void cambiata();
    void cambiataDialogo();

private:
    void _mostra(QString tipo, QString titolo, QString testo, QString no, QString si);
    void _chiudiDialogo();

    AppStato& _stato;
    QString _dialogo, _titolo, _testo, _no, _si;
};

}  // namespace olmavanti
