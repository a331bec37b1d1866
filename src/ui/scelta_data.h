#pragma once
// The date picker of the person editor: a month grid over [first, last], a highlighted day
// moved by the keyboard, and the chosen day.
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace olmavanti {

// The bounds of an expiry picked on `oggi`: from today to the first of January five years on.
QDate primoGiornoScadenza(QDate oggi);
QDate giornoInizialeScadenza(QDate oggi);
QDate ultimoGiornoScadenza(QDate oggi);
// The last second of a day in local time, in seconds since the epoch.
std::int64_t fineGiorno(QDate giorno);

class SceltaData : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap testi READ testi CONSTANT)
    Q_PROPERTY(int anno READ anno NOTIFY cambiata)
    Q_PROPERTY(int mese READ mese NOTIFY cambiata)
    Q_PROPERTY(QString titoloMese READ titoloMese NOTIFY cambiata)
    Q_PROPERTY(QString testoGiorno READ testoGiorno NOTIFY cambiata)
    Q_PROPERTY(bool precedenteAbilitato READ precedenteAbilitato NOTIFY cambiata)
    Q_PROPERTY(bool successivoAbilitato READ successivoAbilitato NOTIFY cambiata)
public:
    SceltaData(QDate primo, QDate iniziale, QDate ultimo, QObject* parent = nullptr);

    QVariantMap testi() const;
    QDate primo() const { return _primo; }
    QDate ultimo() const { return _ultimo; }
    QDate giorno() const { return _giorno; }
    int anno() const { return _anno; }
    // 0 for January, as the month grid counts.
    int mese() const { return _mese; }
    QString titoloMese() const;
    QString testoGiorno() const;
    bool precedenteAbilitato() const;
    bool successivoAbilitato() const;

    // `mese` counts from 0, as the grid does.
    Q_INVOKABLE bool abilitato(int anno, int mese, int giorno) const;
    Q_INVOKABLE bool evidenziato(int anno, int mese, int giorno) const;
    // Arrows move the day (a week up and down), Page Up/Down the month, Enter chooses.
    // False for a key it does not handle.
    Q_INVOKABLE bool tasto(int tasto);
    Q_INVOKABLE void mostraMese(int passo);
    // A tap on a day: highlights and chooses it when selectable.
    Q_INVOKABLE void scegli(int anno, int mese, int giorno);
    Q_INVOKABLE void annulla() { Q_EMIT chiusa(); }

Q_SIGNALS:
    void cambiata();
    void scelta(QDate giorno);
    void chiusa();

private:
    void _evidenzia(QDate d);

    QDate _primo, _giorno, _ultimo;
    int _anno = 0, _mese = 0;
};

}  // namespace olmavanti
