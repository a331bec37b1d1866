#pragma once
// The new-item page of the keys section: composes a name by the naming rules from what is
// typed and returns what the vault needs. The value typed here lives only while the page is
// open.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace olmavanti {

// What the page returns.
struct NuovaVoce {
    QString raccolta;
    QString nome;
    std::optional<QString> username;
    std::optional<QString> valore;
    std::optional<QString> uri;
    QString note;
};

// The kinds offered, in order.
const QStringList& tipiChiave();
// The project slug of a collection named "Progetto <nome>", or nothing.
std::optional<QString> progettoDaRaccolta(const QString& raccolta);

class SchedaNuova : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList raccolte READ raccolte CONSTANT)
    Q_PROPERTY(QStringList tipi READ tipi CONSTANT)
    Q_PROPERTY(QString raccolta READ raccolta WRITE scegliRaccolta NOTIFY cambiata)
    Q_PROPERTY(QString tipoChiave READ tipoChiave WRITE scegliTipo NOTIFY cambiata)
    Q_PROPERTY(QString servizio MEMBER servizio NOTIFY cambiata)
    Q_PROPERTY(QString uso MEMBER uso NOTIFY cambiata)
    Q_PROPERTY(QString doveGira MEMBER doveGira NOTIFY cambiata)
    Q_PROPERTY(QString paroleChiave MEMBER paroleChiave NOTIFY cambiata)
    Q_PROPERTY(QString aCosaServe MEMBER aCosaServe NOTIFY cambiata)
    Q_PROPERTY(QString doveSiCambia MEMBER doveSiCambia NOTIFY cambiata)
    Q_PROPERTY(QString copieFuori MEMBER copieFuori NOTIFY cambiata)
    Q_PROPERTY(QString utente MEMBER utente NOTIFY cambiata)
    Q_PROPERTY(QString nome READ nome NOTIFY cambiata)
    Q_PROPERTY(QString problema READ problemaTesto NOTIFY cambiata)
    Q_PROPERTY(QVariantList campi READ campi CONSTANT)
public:
    // `raccolte`: the collections offered; `nomi`: the names of every item of the vault.
    SchedaNuova(QStringList raccolte, std::vector<std::string> nomi, QObject* parent = nullptr);
    ~SchedaNuova() override;

    QStringList raccolte() const { return _raccolte; }
    QStringList tipi() const { return tipiChiave(); }
    QString raccolta() const { return _raccolta; }
    void scegliRaccolta(const QString& r);
    QString tipoChiave() const { return _tipoChiave; }
    void scegliTipo(const QString& t);
    // The fields of the page in order: {campo, etichetta, suggerimento, righe, segreto, divisore}.
    QVariantList campi() const;

    std::optional<QString> _progetto() const;
    QString nome() const;
    std::optional<QString> _problema() const;
    QString problemaTesto() const { return _problema().value_or(QString()); }

    // The value is never a readable property: the field hands it over as it changes.
    Q_INVOKABLE void impostaValore(const QString& valore);
    // Returns the composed item and wipes the value; nothing while something prevents saving.
    std::optional<NuovaVoce> salva();
    // The page saves: emits `salvata` when allowed.
    Q_INVOKABLE void conferma();
    // The page goes away: the value is wiped.
    Q_INVOKABLE void annulla();
    bool haValore() const { return !_valore.isEmpty(); }

    QString servizio, uso, doveGira, paroleChiave, aCosaServe, doveSiCambia, copieFuori, utente;

Q_SIGNALS:
    void cambiata();
    void salvata();
    void annullata();

private:
    void _cancellaValore();

    QStringList _raccolte;
    std::vector<std::string> _nomi;
    QString _raccolta;
    QString _tipoChiave;
    QString _valore;
};

}  // namespace olmavanti
