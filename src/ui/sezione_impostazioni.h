#pragma once
// The "Impostazioni" section of the home screen: vault, switches, language, relay, this device,
// updates and the about box.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "ui/azioni.h"
#include "ui/riga_aggiornamenti.h"
#include "ui/sblocco.h"

namespace olmavanti {

class AppStato;
class Notifiche;

class SezioneImpostazioni : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString vaultIcona READ vaultIcona NOTIFY cambiata)
    Q_PROPERTY(QString vaultTitolo READ vaultTitolo NOTIFY cambiata)
    Q_PROPERTY(QString vaultEmail READ vaultEmail NOTIFY cambiata)
    Q_PROPERTY(bool sbloccato READ sbloccato NOTIFY cambiata)
    Q_PROPERTY(bool confermaSempre READ confermaSempre NOTIFY cambiata)
    Q_PROPERTY(bool improntaApprovazioni READ improntaApprovazioni NOTIFY cambiata)
    Q_PROPERTY(bool avvioAutomatico READ avvioAutomatico NOTIFY cambiata)
    Q_PROPERTY(QString postino READ postino NOTIFY cambiata)
    Q_PROPERTY(QString dispositivoTitolo READ dispositivoTitolo NOTIFY cambiata)
    Q_PROPERTY(QString dispositivoTesto READ dispositivoTesto NOTIFY cambiata)
    Q_PROPERTY(QString chiavePubblica READ chiavePubblica NOTIFY cambiata)
    Q_PROPERTY(QString codiceGruppo READ codiceGruppo NOTIFY cambiata)
    Q_PROPERTY(QString testoGruppo READ testoGruppo NOTIFY cambiata)
    Q_PROPERTY(bool gruppoConfermato READ gruppoConfermato NOTIFY cambiata)
    Q_PROPERTY(bool verificaImpossibile READ verificaImpossibile NOTIFY cambiata)
    Q_PROPERTY(QString testoVerifica READ testoVerifica NOTIFY cambiata)
    Q_PROPERTY(QString informazioni READ informazioni NOTIFY cambiata)
    Q_PROPERTY(QString versione READ versione CONSTANT)
    Q_PROPERTY(QVariantList lingue READ lingue NOTIFY cambiata)
    Q_PROPERTY(int linguaScelta READ linguaScelta NOTIFY cambiata)
    Q_PROPERTY(olmavanti::RigaAggiornamenti* aggiornamenti READ aggiornamenti CONSTANT)
    Q_PROPERTY(olmavanti::Sblocco* sblocco READ sblocco NOTIFY cambiatoSblocco)
public:
    SezioneImpostazioni(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    QString vaultIcona() const;
    QString vaultTitolo() const;
    QString vaultEmail() const;
    bool sbloccato() const;
    bool confermaSempre() const;
    bool improntaApprovazioni() const;
    bool avvioAutomatico() const;
    QString postino() const;
    QString dispositivoTitolo() const;
    QString dispositivoTesto() const;
    // This device's public key, base64url; empty before there is one.
    QString chiavePubblica() const;
    // The pairing code of the group's genesis key: a joining device types it.
    QString codiceGruppo() const;
    QString testoGruppo() const;
    bool gruppoConfermato() const;
    // The system cannot verify the user: lasting approvals are confirmed in the window instead.
    bool verificaImpossibile() const;
    QString testoVerifica() const;
    // A device that joined without typing the group's code confirms it here.
    Q_INVOKABLE void confermaGruppo(const QString& codice);
    QString informazioni() const;
    QString versione() const;
    // The language choices, {"valore", "etichetta"}: the system's (""), "it", "en".
    QVariantList lingue() const;
    // The index in `lingue` of the stored choice.
    int linguaScelta() const;
    RigaAggiornamenti* aggiornamenti() const { return _aggiornamenti; }
    Sblocco* sblocco() const { return _sblocco; }

    // A fresh unlock dialog each time.
    Q_INVOKABLE void mostraSblocco();
    Q_INVOKABLE void chiudiSblocco();
    Q_INVOKABLE void aggiornaVault();
    Q_INVOKABLE void blocca();
    // The switches: the stored value stays shown until the setter has stored the new one.
    Q_INVOKABLE void impostaConfermaSempre(bool v);
    Q_INVOKABLE void impostaImprontaApprovazioni(bool v);
    Q_INVOKABLE void impostaAvvioAutomatico(bool v);
    // "it", "en", or "" for the system's language; the screens switch at once.
    Q_INVOKABLE void scegliLingua(const QString& valore);
    Q_INVOKABLE void notificaProva();
    // Puts the public key alone on the clipboard.
    Q_INVOKABLE void copiaChiave();

    // The test notification's sender; by default the root's notifications.
    Notifiche* notifiche = nullptr;

Q_SIGNALS:
    void cambiata();
    void cambiatoSblocco();

private:
    AppStato& _stato;
    AzioniApp _azioni;
    RigaAggiornamenti* _aggiornamenti = nullptr;
    QPointer<Sblocco> _sblocco;
};

}  // namespace olmavanti
