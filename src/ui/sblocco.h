#pragma once
// The vault unlock dialog: e-mail, master password and, when the server asks for it, the code
// of an authenticator app. Each opening is a fresh presenter; the password is kept here only
// between an attempt and the code the server asked for.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace olmavanti {

class AppStato;

// Whether this device's person is an owner; without an engine, when no colleague e-mail is set.
bool titolareQui(const AppStato& stato);
// The name of the owners' shared vault account: the local part of the default vault e-mail.
QString nomeVaultCondiviso();
// The host of the default vault server.
QString hostVaultPredefinito();
// A failed unlock as the dialog says it: the vault's refusal in words (a wrong password, or a
// wrong code when `conCodice`), never its raw code; any other failure as any error is said, in
// `lingua` (the screens' language when empty).
QString erroreSbloccoInParole(const QString& errore, bool conCodice, const QString& lingua = QString());

class Sblocco : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titolo READ titolo CONSTANT)
    Q_PROPERTY(QString spiegazione READ spiegazione CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(bool chiediCodice READ chiediCodice NOTIFY cambiata)
    Q_PROPERTY(bool occupato READ occupato NOTIFY cambiata)
    Q_PROPERTY(QString errore READ errore NOTIFY cambiata)
    Q_PROPERTY(QString testoPulsante READ testoPulsante NOTIFY cambiata)
public:
    Sblocco(AppStato& stato, QObject* parent = nullptr);
    ~Sblocco() override;

    QString titolo() const;
    QString spiegazione() const;
    // The e-mail the field starts with.
    QString email() const { return _email; }
    bool chiediCodice() const { return _chiediCodice; }
    bool occupato() const { return _occupato; }
    QString errore() const { return _errore.value_or(QString()); }
    QString testoPulsante() const;

    // One attempt with what the fields hold; the password is sent exactly as typed, the text
    // handed over is wiped in place and the presenter's copy when the call ends. While the
    // server asks for the code, the password of that attempt is kept for the next one (the
    // screen empties its field once read) and used when the field comes empty.
    Q_INVOKABLE void sblocca(const QString& email, const QString& password, const QString& codice);
    QCoro::Task<void> _sblocca(QString email, QString password, QString codice);
    Q_INVOKABLE void annulla() { Q_EMIT chiudi(); }
    // A failed attempt: the server wants the code, or the error to show.
    void _fallito(bool serveCodice, std::optional<QString> errore);

Q_SIGNALS:
    void cambiata();
    // Unlocked (the field clears its password) or cancelled.
    void chiudi();
    void sbloccato();

private:
    AppStato& _stato;
    QString _email;
    bool _chiediCodice = false;
    bool _occupato = false;
    std::optional<QString> _errore;
    std::optional<QString> _tenuta;
};

}  // namespace olmavanti
