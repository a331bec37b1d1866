#pragma once
// The "Chiavi" section of the home screen: the projects' vault items and the new-item page.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/azioni.h"
#include "ui/modello_righe.h"
#include "ui/nuova_voce.h"

namespace olmavanti {

class AppStato;
class Vault;
struct Voce;

// The organisation items that pass the filter (names, collections, custom field names),
// by lower-cased name.
std::vector<const Voce*> vociFiltrate(const std::vector<Voce>& voci, const QString& filtro);
// The collection names of every item, once each, in code-unit order.
QStringList nomiRaccolte(const std::vector<Voce>& voci);
// The second line of an item's row.
QString sottotitoloVoce(const Voce& v);
// Why a new name cannot replace `attuale`, or nothing.
std::optional<QString> erroreRinomina(const QString& nuovo, const std::string& attuale,
                                      const std::vector<std::string>& nomi);
// Whether a section message reads as a success.
bool eSuccesso(const QString& messaggio);

class SezioneChiavi : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sbloccato READ sbloccato NOTIFY cambiata)
    Q_PROPERTY(QString filtro READ filtro WRITE impostaFiltro NOTIFY cambiata)
    Q_PROPERTY(ModelloRighe* voci READ voci CONSTANT)
    Q_PROPERTY(QString conteggio READ conteggio NOTIFY cambiata)
    Q_PROPERTY(bool aggiungiAbilitato READ aggiungiAbilitato NOTIFY cambiata)
    Q_PROPERTY(bool occupato READ occupato NOTIFY cambiata)
    Q_PROPERTY(QString messaggio READ messaggio NOTIFY cambiata)
    Q_PROPERTY(bool successo READ successo NOTIFY cambiata)
    Q_PROPERTY(olmavanti::SchedaNuova* nuova READ nuova NOTIFY cambiataNuova)
    Q_PROPERTY(QString rinominaId READ rinominaId NOTIFY cambiataRinomina)
    Q_PROPERTY(QString rinominaNome READ rinominaNome NOTIFY cambiataRinomina)
    Q_PROPERTY(QString rinominaErrore READ rinominaErrore NOTIFY cambiataRinomina)
    Q_PROPERTY(QString cestinoId READ cestinoId NOTIFY cambiataCestino)
    Q_PROPERTY(QString cestinoTitolo READ cestinoTitolo NOTIFY cambiataCestino)
public:
    SezioneChiavi(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    bool sbloccato() const;
    QString filtro() const { return _filtro; }
    void impostaFiltro(const QString& filtro);
    ModelloRighe* voci() { return &_voci; }
    QString conteggio() const;
    bool aggiungiAbilitato() const;
    bool occupato() const { return _occupato; }
    QString messaggio() const { return _messaggio.value_or(QString()); }
    bool successo() const { return _messaggio && eSuccesso(*_messaggio); }
    SchedaNuova* nuova() const { return _nuova; }
    QString rinominaId() const { return _rinominaId; }
    QString rinominaNome() const { return _rinominaNome; }
    QString rinominaErrore() const { return _rinominaErrore; }
    QString cestinoId() const { return _cestinoId; }
    QString cestinoTitolo() const;

    // Opens the new-item page with the collections known.
    Q_INVOKABLE void aggiungi();
    Q_INVOKABLE void chiudiNuova();
    // Rename: opens the dialog, checks and runs; false keeps the dialog open with its error.
    Q_INVOKABLE void rinomina(const QString& id);
    Q_INVOKABLE bool confermaRinomina(const QString& testo);
    Q_INVOKABLE void annullaRinomina();
    // Trash: asks first.
    Q_INVOKABLE void cestina(const QString& id);
    Q_INVOKABLE void rispondiCestino(bool si);

    // One change at a time: the action, then a sync; the outcome becomes the message.
    QCoro::Task<void> _fai(std::function<QCoro::Task<void>(Vault&)> azione, QString successo);
    void aggiorna();

Q_SIGNALS:
    void cambiata();
    void cambiataNuova();
    void cambiataRinomina();
    void cambiataCestino();

private:
    const Voce* _voce(const QString& id) const;
    std::vector<std::string> _nomi() const;
    void _salvaNuova();

    AppStato& _stato;
    AzioniApp _azioni;
    QString _filtro;
    bool _occupato = false;
    std::optional<QString> _messaggio;
    ModelloRighe _voci;
    QPointer<SchedaNuova> _nuova;
    QString _rinominaId, _rinominaNome, _rinominaErrore;
    QString _cestinoId;
};

}  // namespace olmavanti
