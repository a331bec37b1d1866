#pragma once
// The home screen: the status bar, the six sections with the badge, what waits for a decision
// and the group's history.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <nlohmann/json_fwd.hpp>

#include "ui/azioni.h"
#include "ui/modello_righe.h"
#include "ui/sezione_chiavi.h"
#include "ui/sezione_gruppo.h"
#include "ui/sezione_impostazioni.h"
#include "ui/sezione_permessi.h"

namespace olmavanti {

class AppStato;
struct Abbinamento;
class Motore;
class Stato;

// What waits for this person: requests, proposals, and the pairings this device may still confirm.
int daDecidere(const Motore& motore, std::int64_t ora);
// A person's display name: the ledger's "nome", else the e-mail; nothing for no e-mail.
QString nomePersona(const Stato& stato, const std::optional<std::string>& email);
// One history record as shown: {"icona", "titolo", "quando"}, a sentence in the language in
// force. With the group state, people are named as the ledger names them.
QVariantMap rigaStorico(const nlohmann::ordered_json& record, const Stato* stato = nullptr);
// A pending pairing's warning: expired, or a name the group already has; empty otherwise.
QString avvisoAbbinamento(const Stato& stato, const Abbinamento& a, std::int64_t ora);
// A time in Unix seconds as local "d/M HH:mm".
QString quandoStorico(std::int64_t secondi);
// The sections sit in a rail beside the content only above this width.
bool conRail(double larghezza);

class Home : public QObject {
    Q_OBJECT
    Q_PROPERTY(int sezione READ sezione WRITE scegliSezione NOTIFY cambiata)
    Q_PROPERTY(QVariantList sezioni READ sezioni NOTIFY cambiata)
    Q_PROPERTY(QString titolo READ titolo NOTIFY cambiata)
    Q_PROPERTY(QVariantList avvisi READ avvisi NOTIFY cambiata)
    Q_PROPERTY(ModelloRighe* elementi READ elementi CONSTANT)
    Q_PROPERTY(QString testoVuoto READ testoVuoto NOTIFY cambiata)
    Q_PROPERTY(ModelloRighe* storico READ storico CONSTANT)
    Q_PROPERTY(QString testoStoricoVuoto READ testoStoricoVuoto NOTIFY cambiata)
    Q_PROPERTY(QString testoConferma READ testoConferma NOTIFY cambiata)
    Q_PROPERTY(olmavanti::SezionePermessi* permessi READ permessi CONSTANT)
    Q_PROPERTY(olmavanti::SezioneGruppo* gruppo READ gruppo CONSTANT)
    Q_PROPERTY(olmavanti::SezioneChiavi* chiavi READ chiavi CONSTANT)
    Q_PROPERTY(olmavanti::SezioneImpostazioni* impostazioni READ impostazioni CONSTANT)
public:
    Home(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    // The sections' places in the rail and the bar.
    static constexpr int kPermessi = 1;
    static constexpr int kGruppo = 3;
    static constexpr int kChiavi = 4;

    int sezione() const { return _sezione; }
    // Whether `presentatore`, a section of a home screen, should keep its rows up to date: only
    // the section on screen does (every request would otherwise rebuild thousands of rows behind
    // it); the others catch up when chosen. Outside a home screen, always.
    static bool inVista(const QObject* presentatore, int sezione);
    void scegliSezione(int sezione);
    QVariantList sezioni() const;
    QString titolo() const;
    QVariantList avvisi() const;
    ModelloRighe* elementi() { return &_elementi; }
    // Empty when something is pending.
    QString testoVuoto() const;
    ModelloRighe* storico() { return &_storico; }
    QString testoStoricoVuoto() const;
    QString testoConferma() const;
    // The presenters of the other sections, children of this one.
    SezionePermessi* permessi() const { return _permessi; }
    SezioneGruppo* gruppo() const { return _gruppo; }
    SezioneChiavi* chiavi() const { return _chiavi; }
    SezioneImpostazioni* impostazioni() const { return _impostazioni; }

    Q_INVOKABLE bool conRail(double larghezza) const { return olmavanti::conRail(larghezza); }
    // A notice's button ("ok", "sblocca", "aggiorna"): the last two open the unlock dialog and
    // the update confirmation of the settings section.
    Q_INVOKABLE void premiAvviso(const QString& azione);
    // Confirms the pending pairing `id`.
    Q_INVOKABLE void conferma(const QString& id);
    // Hides the pending pairing `id` on this device (it stays pending for the others).
    Q_INVOKABLE void ignora(const QString& id);
    // A tap on a pending item: the root opens its card.
    Q_INVOKABLE void apri(const QString& tipo, const QString& id);

    // Recomputes everything from the application state.
    void aggiorna();
    // While the window is hidden nothing is recomputed; the first redraw after showing catches up.
    void impostaAttiva(bool attiva);

Q_SIGNALS:
    void cambiata();
    void apriRichiesta(const QString& id);
    void apriProposta(const QString& id);
    // An action went through: a short notice for the person.
    void notizia(const QString& testo);

private:
    std::int64_t _ora() const;

    SezionePermessi* _permessi = nullptr;
    SezioneGruppo* _gruppo = nullptr;
    SezioneChiavi* _chiavi = nullptr;
    SezioneImpostazioni* _impostazioni = nullptr;
    bool _attiva = true;
    bool _arretrata = false;
    AppStato& _stato;
    AzioniApp _azioni;
    int _sezione = 0;
    ModelloRighe _elementi;
    ModelloRighe _storico;
    QSet<QString> _ignorati;
    // Pairings confirmed here and still pending, by id, with what to say once they are done.
    QHash<QString, QString> _confermati;
};

}  // namespace olmavanti
