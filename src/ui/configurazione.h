#pragma once
// The set-up screen of a device that belongs to no group yet: its name, creating or joining
// the group, the pairing code while it waits.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

// The application state's set-up operations, replaceable so presenter tests see what reached them.
struct AzioniConfigurazione {
    std::function<QCoro::Task<void>(QString nome)> impostaNome;
    std::function<QCoro::Task<void>(QString email, QString nome)> creaGruppo;
    std::function<QCoro::Task<void>(std::optional<QString> persona)> unisciti;
    std::function<void()> annullaIngresso;
};
AzioniConfigurazione azioniConfigurazioneDi(AppStato& stato);

class Configurazione : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titolo READ titolo NOTIFY cambiata)
    Q_PROPERTY(QVariantMap testi READ testi NOTIFY cambiata)
    Q_PROPERTY(QString nome READ nome WRITE impostaNome NOTIFY cambiata)
    Q_PROPERTY(bool inAttesa READ inAttesa NOTIFY cambiata)
    Q_PROPERTY(QString codice READ codice NOTIFY cambiata)
    Q_PROPERTY(QString testoAttesa READ testoAttesa NOTIFY cambiata)
    Q_PROPERTY(QString codiceGruppo READ codiceGruppo NOTIFY cambiata)
    Q_PROPERTY(QString testoCodiceGruppo READ testoCodiceGruppo NOTIFY cambiata)
    Q_PROPERTY(bool occupato READ occupato NOTIFY cambiata)
    Q_PROPERTY(QString chiave READ chiave NOTIFY cambiata)
    Q_PROPERTY(QString testoChiave READ testoChiave NOTIFY cambiata)
    Q_PROPERTY(QString errore READ errore NOTIFY cambiata)
    Q_PROPERTY(QVariantMap dialogo READ dialogo NOTIFY cambiata)
public:
    Configurazione(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    // "Olmavanti" in Italian, "Brightwade" otherwise.
    QString titolo() const;
    // The fixed texts of the screen and its dialogs.
    QVariantMap testi() const;
    // The device name field: the configured name until the person edits it.
    QString nome() const;
    void impostaNome(const QString& nome);
    bool inAttesa() const;
    QString codice() const;
    QString testoAttesa() const;
    // The group's code typed while waiting ("" until then), and what the field asks for.
    QString codiceGruppo() const;
    QString testoCodiceGruppo() const;
    // The group's code read on a device already in the group.
    Q_INVOKABLE void scriviCodiceGruppo(const QString& codice);
    bool occupato() const { return _occupato; }
    // This device's public key, and the key with its pairing code as shown.
    QString chiave() const;
    QString testoChiave() const;
    QString errore() const;
    // The open dialog: {"tipo" ("" when none), "titolo", "testo", "campi": [{"etichetta", "valore"}]}.
    QVariantMap dialogo() const { return _dialogo; }

    Q_INVOKABLE void aggiungiDispositivo();
    Q_INVOKABLE void sonoCollega();
    Q_INVOKABLE void creaGruppo();
    // "Avanti" with the fields' texts, or "Annulla"/dismissal.
    Q_INVOKABLE void rispondi(const QStringList& campi);
    Q_INVOKABLE void chiudiDialogo();
    Q_INVOKABLE void annulla();
    // The public key alone to the clipboard.
    Q_INVOKABLE void copia();

    // Replaceable for tests.
    AzioniConfigurazione azioniConfigurazione;
    // The default address of "Crea il gruppo".
    static QString emailPredefinita();

Q_SIGNALS:
    void cambiata();

private:
    QCoro::Task<void> _fai(std::function<QCoro::Task<void>()> azione);
    void _chiedi(const QString& tipo, const QString& titolo, const QString& testo, const QVariantList& campi);

    AppStato& _stato;
    AzioniApp _azioni;
    std::optional<QString> _nome;
    bool _occupato = false;
    QVariantMap _dialogo;
};

}  // namespace olmavanti
