#pragma once
// The person editor: a new colleague, or a change of a person of the ledger.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/scelta_data.h"

namespace olmavanti {

class Stato;
struct Persona;

// What "Salva" hands to the engine's `salvaPersona`.
struct PersonaDaSalvare {
    std::vector<std::string> ambiti;
    std::string email;
    std::optional<std::string> nome;
    std::string ruolo;
    std::optional<std::int64_t> scade;
    bool operator==(const PersonaDaSalvare&) const = default;
};

// The local date "d/M/yyyy" of a time in seconds.
QString dataBreve(std::int64_t secondi);

class EditorPersona : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titolo READ titolo CONSTANT)
    Q_PROPERTY(QVariantMap testi READ testi CONSTANT)
    Q_PROPERTY(bool nuovo READ nuovo CONSTANT)
    Q_PROPERTY(QString email READ email WRITE impostaEmail NOTIFY cambiata)
    Q_PROPERTY(QString nome READ nome WRITE impostaNome NOTIFY cambiata)
    Q_PROPERTY(QString ruolo READ ruolo NOTIFY cambiata)
    Q_PROPERTY(QVariantList progetti READ progetti NOTIFY cambiata)
    Q_PROPERTY(QString testoScadenza READ testoScadenza NOTIFY cambiata)
    Q_PROPERTY(bool haScadenza READ haScadenza NOTIFY cambiata)
    Q_PROPERTY(QString errore READ errore NOTIFY cambiata)
    Q_PROPERTY(olmavanti::SceltaData* sceltaData READ sceltaData NOTIFY cambiata)
public:
    // `persona`: the record to change, or nothing for a new colleague; `oggi`: today's date.
    EditorPersona(const Stato& stato, const Persona* persona, QDate oggi, QObject* parent = nullptr);

    QString titolo() const { return _titolo; }
    QVariantMap testi() const;
    bool nuovo() const { return _nuovo; }
    QString email() const { return _email; }
    void impostaEmail(const QString& e);
    QString nome() const { return _nome; }
    void impostaNome(const QString& n);
    QString ruolo() const { return _ruolo; }
    // One chip per project of the group, sorted: {"nome", "scelto"}.
    QVariantList progetti() const;
    QString testoScadenza() const;
    bool haScadenza() const { return _scade.has_value(); }
    std::optional<std::int64_t> scade() const { return _scade; }
    QString errore() const { return _errore; }
    // The open date picker, or nothing.
    SceltaData* sceltaData() const { return _sceltaData; }

    Q_INVOKABLE void scegliRuolo(const QString& ruolo);
    Q_INVOKABLE void commutaProgetto(const QString& nome, bool scelto);
    Q_INVOKABLE void apriScadenza();
    Q_INVOKABLE void togliScadenza();
    // Validates; when the e-mail and name pass, hands them to `salvata`.
    Q_INVOKABLE void salva();
    Q_INVOKABLE void annulla() { Q_EMIT chiudi(); }

    // The checked values, or nothing with `errore` set.
    std::optional<PersonaDaSalvare> valida();
    std::function<void(PersonaDaSalvare)> salvata;

Q_SIGNALS:
    void cambiata();
    void chiudi();

private:
    QString _titolo;
    bool _nuovo = true;
    QString _email, _nome, _ruolo;
    std::set<QString> _ambiti;
    std::vector<QString> _tuttiProgetti;
    std::optional<std::int64_t> _scade;
    QString _errore;
    QDate _oggi;
    QPointer<SceltaData> _sceltaData;
};

}  // namespace olmavanti
