#pragma once
// The "Gruppo" section of the home screen: this person, projects, people, devices that
// approve, agents' computers, and the person editor.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/azioni.h"
#include "ui/editor_persona.h"
#include "ui/modello_righe.h"

namespace olmavanti {

class AppStato;
class Motore;
class Stato;
struct Persona;

// The `nome` of the person under `email` in the ledger, else the e-mail, else "?".
QString nomeInRegistro(const Stato& stato, const std::optional<std::string>& email);
// A person in one line: role, projects, expiry.
QString descriviPersona(const Stato& stato, const Persona& p);

class SezioneGruppo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap testi READ testi NOTIFY cambiata)
    Q_PROPERTY(bool sonoTitolare READ sonoTitolare NOTIFY cambiata)
    Q_PROPERTY(QString titoloTu READ titoloTu NOTIFY cambiata)
    Q_PROPERTY(QString descrizioneTu READ descrizioneTu NOTIFY cambiata)
    Q_PROPERTY(ModelloRighe* progetti READ progetti CONSTANT)
    Q_PROPERTY(ModelloRighe* persone READ persone CONSTANT)
    Q_PROPERTY(ModelloRighe* dispositivi READ dispositivi CONSTANT)
    Q_PROPERTY(ModelloRighe* computer READ computer CONSTANT)
    Q_PROPERTY(QVariantMap conferma READ conferma NOTIFY cambiata)
    Q_PROPERTY(bool nuovoProgettoAperto READ nuovoProgettoAperto NOTIFY cambiata)
    Q_PROPERTY(olmavanti::EditorPersona* editor READ editor NOTIFY cambiata)
public:
    SezioneGruppo(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

    QVariantMap testi() const;
    bool sonoTitolare() const;
    QString titoloTu() const { return _titoloTu; }
    QString descrizioneTu() const { return _descrizioneTu; }
    // Rows: progetti {"nome", "titolo", "sottotitolo"}; persone {"email", "iniziale", "titolo",
    // "sottotitolo", "modificabile"}; dispositivi {"pub", "icona", "titolo", "sottotitolo",
    // "rimovibile"}; computer {"pub", "titolo", "sottotitolo", "rimovibile"}.
    ModelloRighe* progetti() { return &_progetti; }
    ModelloRighe* persone() { return &_persone; }
    ModelloRighe* dispositivi() { return &_dispositivi; }
    ModelloRighe* computer() { return &_computer; }
    // The open confirmation: {"aperta", "titolo", "testo"}.
    QVariantMap conferma() const;
    bool nuovoProgettoAperto() const { return _nuovoProgettoAperto; }
    EditorPersona* editor() const { return _editor; }

    Q_INVOKABLE void togliProgetto(const QString& nome);
    Q_INVOKABLE void togliPersona(const QString& email);
    Q_INVOKABLE void togliDispositivo(const QString& pub);
    Q_INVOKABLE void togliComputer(const QString& pub);
    // The answer to the open confirmation ("Conferma" true; "Annulla" or dismissal false).
    Q_INVOKABLE void rispondiConferma(bool si);
    Q_INVOKABLE void apriNuovoProgetto();
    Q_INVOKABLE void chiudiNuovoProgetto();
    // "Crea" of the new-project dialog.
    Q_INVOKABLE void creaProgetto(const QString& nome, const QString& raccolta);
    // The editor on a person of the ledger, or on a new colleague ("").
    Q_INVOKABLE void modificaPersona(const QString& email);

    void aggiorna();

    // The group changes, replaceable for tests: the confirmed one (reason, operation) and the
    // plain one.
    std::function<QCoro::Task<void>(QString, std::function<QCoro::Task<void>(Motore&)>)> cambiaGruppo;
    std::function<QCoro::Task<void>(std::function<QCoro::Task<void>(Motore&)>)> esegui;

Q_SIGNALS:
    void cambiata();

private:
    // Asks with a dialog; `poi` runs only on "Conferma".
    void _conferma(QString titolo, QString testo, std::function<void()> poi);
    void _chiudiEditor();

    AppStato& _stato;
    AzioniApp _azioni;
    QString _titoloTu, _descrizioneTu;
    ModelloRighe _progetti, _persone, _dispositivi, _computer;
    QString _titoloConferma, _testoConferma;
    std::function<void()> _dopoConferma;
    bool _nuovoProgettoAperto = false;
    QPointer<EditorPersona> _editor;
};

}  // namespace olmavanti
