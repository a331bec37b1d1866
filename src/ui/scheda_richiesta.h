#pragma once
// The request card: one pending key request in full, and every kind of approval.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "core/motore/richieste.h"
#include "ui/azioni.h"
#include "ui/testi.h"

namespace olmavanti {

class AppStato;
class PerSchermi;

// The durations offered, in order; absent is "for ever".
const std::vector<std::optional<int>>& durateOfferte();
// The label of a duration.
QString durata(const T& t, std::optional<int> minuti);
// The requested fields as the card lists them.
QString campiRichiesti(const T& t, const RichiestaInArrivo& r);
// A problem of the engine (Italian) in `lingua`, when it is one of the known ones.
QString problemaInParole(const QString& problema, const QString& lingua);
// The seconds left until the expiry, as "<m> min <s> s"; a past expiry reads "scaduta".
QString scadeFra(const T& t, std::int64_t secondi);
// How many entries the names catalogue of a names-list request holds.
int vociDelCatalogo(const PerSchermi& app, const RichiestaInArrivo& r);
// The session's matching code, the one the agent prints; empty when its key is malformed.
QString codiceDellaSessione(const RichiestaInArrivo& r);
// The names among `nomi` closest to the asked name (case aside, by edit distance), at most
// `quanti`, nearest first; only names near enough to be a slip of the keyboard.
QStringList nomiVicini(const std::string& chiesto, const std::vector<std::string>& nomi, int quanti = 3);

class SchedaRichiesta : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lingua READ lingua CONSTANT)
    Q_PROPERTY(QString titoloBarra READ titoloBarra CONSTANT)
    Q_PROPERTY(QString intestazione READ intestazione CONSTANT)
    Q_PROPERTY(QString chiestaDa READ chiestaDa CONSTANT)
    Q_PROPERTY(QString progetto READ progetto CONSTANT)
    Q_PROPERTY(QVariantList righe READ righe NOTIFY cambiata)
    Q_PROPERTY(bool soloNomi READ soloNomi CONSTANT)
    Q_PROPERTY(QString testoNomi READ testoNomi CONSTANT)
    Q_PROPERTY(QString testoNomiPerche READ testoNomiPerche CONSTANT)
    Q_PROPERTY(bool haNote READ haNote CONSTANT)
    Q_PROPERTY(QString titoloNote READ titoloNote CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(bool notePrimaVolta READ notePrimaVolta CONSTANT)
    Q_PROPERTY(QString problema READ problema CONSTANT)
    Q_PROPERTY(QString soloRifiutare READ soloRifiutare CONSTANT)
    Q_PROPERTY(QString etichettaLimite READ etichettaLimite CONSTANT)
    Q_PROPERTY(QString limite READ limite CONSTANT)
    Q_PROPERTY(bool puoApprovare READ puoApprovare CONSTANT)
    Q_PROPERTY(QString testoUnaVolta READ testoUnaVolta CONSTANT)
    Q_PROPERTY(bool unaVoltaAbilitata READ unaVoltaAbilitata NOTIFY cambiata)
    Q_PROPERTY(QString titoloPermesso READ titoloPermesso CONSTANT)
    Q_PROPERTY(QVariantList tipi READ tipi CONSTANT)
    Q_PROPERTY(QString tipo READ tipo NOTIFY cambiata)
    Q_PROPERTY(QString spiegazioneTipo READ spiegazioneTipo NOTIFY cambiata)
    Q_PROPERTY(QVariantList durate READ durate NOTIFY cambiata)
    Q_PROPERTY(QString testoApprova READ testoApprova NOTIFY cambiata)
    Q_PROPERTY(bool approvaAbilitata READ approvaAbilitata NOTIFY cambiata)
    Q_PROPERTY(QString testoRifiuta READ testoRifiuta CONSTANT)
    Q_PROPERTY(bool rifiutaAbilitata READ rifiutaAbilitata NOTIFY cambiata)
    Q_PROPERTY(bool occupato READ occupato NOTIFY cambiata)
    Q_PROPERTY(QString errore READ errore NOTIFY cambiata)
    Q_PROPERTY(QString scadenza READ scadenza NOTIFY orologio)
    Q_PROPERTY(QString domandaConferma READ domandaConferma NOTIFY cambiata)
    Q_PROPERTY(QString codiceSessione READ codiceSessione CONSTANT)
    Q_PROPERTY(QString testoCodice READ testoCodice CONSTANT)
    Q_PROPERTY(QString idRichiesta READ idRichiesta CONSTANT)
    Q_PROPERTY(QString testoId READ testoId CONSTANT)
    Q_PROPERTY(QStringList vicini READ vicini CONSTANT)
    Q_PROPERTY(QString testoVicini READ testoVicini CONSTANT)
public:
    // `lingua`: the language in force ("it" or "en").
    SchedaRichiesta(AppStato& stato, std::shared_ptr<const RichiestaInArrivo> richiesta, const QString& lingua,
                    AzioniApp azioni, QObject* parent = nullptr);

    const RichiestaInArrivo& richiesta() const { return *_r; }
    // The permission choice composed so far.
    Scelta sceltaTempo() const;

    QString lingua() const { return _t.codice(); }
    QString titoloBarra() const { return _t.titoloRichiesta(); }
    QString intestazione() const;
    // The computer by its signed name and pairing code; the relay's name only as a hint.
    QString chiestaDa() const;
    QString progetto() const;
    QVariantList righe() const;
    bool soloNomi() const { return _r->soloNomi(); }
    QString testoNomi() const;
    QString testoNomiPerche() const { return _t.soloNomiPerche(); }
    bool haNote() const;
    QString titoloNote() const { return _r->daSpiegare ? _t.primaVolta() : _t.aCosaServe(); }
    QString note() const;
    bool notePrimaVolta() const { return _r->daSpiegare; }
    // Said in the card's language when it is one the engine is known to give.
    QString problema() const;
    QString soloRifiutare() const { return _t.soloRifiutare(); }
    QString etichettaLimite() const { return _t.limiteVoce(); }
    // The item's limit in words ("fino a 30 giorni"), in the card's language.
    QString limite() const;
    bool puoApprovare() const { return !_r->problema.has_value(); }
    QString testoUnaVolta() const { return _t.unaVolta(); }
    bool unaVoltaAbilitata() const;
    QString titoloPermesso() const { return _t.oppurePermesso(); }
    QVariantList tipi() const;
    QString tipo() const { return _tipo; }
    QString spiegazioneTipo() const;
    QVariantList durate() const;
    QString testoApprova() const;
    bool approvaAbilitata() const;
    QString testoRifiuta() const { return _t.rifiuta(); }
    bool rifiutaAbilitata() const { return !_occupato; }
    bool occupato() const { return _occupato; }
    QString errore() const;
    // The time left, as the expiry row writes it; the page asks again each second (`tick`).
    QString scadenza() const;
    // The code the agent printed for its session, to compare before approving; and the request id.
    QString codiceSessione() const { return codiceDellaSessione(*_r); }
    QString testoCodice() const;
    QString idRichiesta() const { return QString::fromStdString(_r->id); }
    QString testoId() const;
    // For an item the vault does not have: the names the agent may have meant.
    QStringList vicini() const;
    QString testoVicini() const;

    // The selector and the chips stay usable while a decision runs.
    Q_INVOKABLE void scegliTipo(const QString& tipo);
    Q_INVOKABLE void scegliDurata(int indice);
    Q_INVOKABLE void unaVolta();
    Q_INVOKABLE void approva();
    Q_INVOKABLE void rifiuta();
    // The question of a lasting approval that the system could not verify ("" when none), and
    // the person's answer to it.
    QString domandaConferma() const { return _domanda.value_or(QString()); }
    Q_INVOKABLE void rispondiConferma(bool si);
    // The page is gone: the presenter goes too (a decision still running stops quietly).
    Q_INVOKABLE void rilascia() { deleteLater(); }
    // A second went by while the card is shown: only the time left changes.
    Q_INVOKABLE void tick() { Q_EMIT orologio(); }

Q_SIGNALS:
    void cambiata();
    // The card must close (decided, or the request is gone).
    void chiudi();
    void orologio();
    // A decision went through: what to tell the person once the card has closed.
    void esito(const QString& testo);

private:
    bool _ammessa(const Scelta& s) const;
    QCoro::Task<void> _decidi(Scelta scelta);

    AppStato& _stato;
    std::shared_ptr<const RichiestaInArrivo> _r;
    const T& _t;
    AzioniApp _azioni;
    QString _tipo = QStringLiteral("sessione");
    std::optional<int> _minuti = 30;
    bool _occupato = false;
    std::optional<QString> _domanda;
    std::optional<bool> _risposta;
};

}  // namespace olmavanti
