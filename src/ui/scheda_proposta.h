/*
 * Declares the QObject presenter behind the proposal card, plus validaFino, the expiry formatter
 * it uses. Everything the page reads is a Q_PROPERTY; most are CONSTANT because the proposal never
 * changes, while the actions, the enabled and busy flags and the error notify through cambiata.
 */
#pragma once
// The proposal card: one pending agent proposal in full, approved or refused here.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>

#include "core/motore/richieste.h"
#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

// "Valida fino alle HH:mm del d/M. …" for an expiry in Unix seconds, in local time.
QString validaFino(std::int64_t scade);

class SchedaProposta : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titoloBarra READ titoloBarra CONSTANT)
    Q_PROPERTY(QString intestazione READ intestazione CONSTANT)
    Q_PROPERTY(QString proposteDa READ proposteDa CONSTANT)
    Q_PROPERTY(QVariantList righe READ righe CONSTANT)
    Q_PROPERTY(QVariantList azioni READ azioni NOTIFY cambiata)
    Q_PROPERTY(QString validita READ validita CONSTANT)
    Q_PROPERTY(QString testoApprova READ testoApprova CONSTANT)
    Q_PROPERTY(QString testoRifiuta READ testoRifiuta CONSTANT)
    Q_PROPERTY(bool abilitata READ abilitata NOTIFY cambiata)
    Q_PROPERTY(bool occupato READ occupato NOTIFY cambiata)
    Q_PROPERTY(QString errore READ errore NOTIFY cambiata)
public:
    SchedaProposta(AppStato& stato, std::shared_ptr<const Proposta> proposta, AzioniApp azioni,
                   QObject* parent = nullptr);

    QString titoloBarra() const;
    QString intestazione() const;
    QString proposteDa() const;
    QVariantList righe() const;
    QVariantList azioni() const;
    // Formats the proposal's expiry afresh on every read.
    QString validita() const { return validaFino(_p->scade); }
    QString testoApprova() const;
    QString testoRifiuta() const;
    // Enabled exactly while no decision is running.
    bool abilitata() const { return !_occupato; }
    bool occupato() const { return _occupato; }
    QString errore() const;

    Q_INVOKABLE void approva();
    Q_INVOKABLE void rifiuta();
    // Schedules deletion; a decision still awaiting finds its QPointer null and returns quietly.
    Q_INVOKABLE void rilascia() { deleteLater(); }

Q_SIGNALS:
    void cambiata();
    // Emitted when the card should close: decided, or the proposal is no longer pending.
    void chiudi();

private:
    QCoro::Task<void> _decidi(bool approva);

    // Held by reference: the AppStato must outlive the card.
    AppStato& _stato;
    // Shared, read-only proposal the card was opened for.
    std::shared_ptr<const Proposta> _p;
    AzioniApp _azioniApp;
    bool _occupato = false;
};

}  // namespace olmavanti
