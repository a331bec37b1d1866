#pragma once
// The "Permessi" section of the home screen: lasting permissions and the limits per item.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/azioni.h"
#include "ui/modello_righe.h"

namespace olmavanti {

class AppStato;
class Stato;
struct Permesso;
struct Voce;

// A permission's duration in words ("una sessione, fino alle 14:05 del 3/7").
QString descriviModo(const Permesso& p);
// A computer's display name, from its key or "*".
QString nomeHost(const Stato& stato, const std::string& chiave);
// The limit choices, in order: stored texts and labels.
std::vector<std::pair<QString, QString>> scelteLimite();
// The label of a stored limit text, also for a number of minutes not among the choices.
QString etichettaLimite(const QString& limite);
// The item names listed for limits: those of the permissions shown, of the limits and of the
// vault's items that `mia` lets through; once each, in plain text order.
QStringList nomiPerLimiti(const std::vector<const Permesso*>& mostrati, const Stato& stato,
                          const std::vector<Voce>& voci, const std::function<bool(const std::string&)>& mia);

class SezionePermessi : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModelloRighe* permessi READ permessi CONSTANT)
    Q_PROPERTY(QString testoVuoto READ testoVuoto NOTIFY cambiata)
    Q_PROPERTY(QString spiegazioneLimiti READ spiegazioneLimiti NOTIFY cambiata)
    Q_PROPERTY(bool titolare READ titolare NOTIFY cambiata)
    Q_PROPERTY(ModelloRighe* limiti READ limiti CONSTANT)
    Q_PROPERTY(QString revocaId READ revocaId NOTIFY cambiataRevoca)
    Q_PROPERTY(QString testoRevoca READ testoRevoca NOTIFY cambiataRevoca)
public:
    SezionePermessi(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    ModelloRighe* permessi() { return &_permessi; }
    ModelloRighe* limiti() { return &_limiti; }
    // "" when some permission is shown.
    QString testoVuoto() const;
    QString spiegazioneLimiti() const;
    bool titolare() const;
    QString revocaId() const { return _revocaId; }
    QString testoRevoca() const;

    Q_INVOKABLE void chiediRevoca(const QString& id);
    Q_INVOKABLE void rispondiRevoca(bool si);
    // The drop-down of `voce` chose the choice at `indice`.
    Q_INVOKABLE void scegliLimite(const QString& voce, int indice);

    void aggiorna();

Q_SIGNALS:
    void cambiata();
    void cambiataRevoca();

private:
    std::vector<const Permesso*> _mostrati() const;

    AppStato& _stato;
    AzioniApp _azioni;
    ModelloRighe _permessi;
    ModelloRighe _limiti;
    QString _revocaId;
    QString _revocaTipo;
};

}  // namespace olmavanti
