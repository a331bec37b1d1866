#pragma once
// The texts of the screens in Italian and English, and the choice of the language in force.
// The request card keeps its own class `T`; every other screen asks `tx` for a text by its id.
#include <QString>
#include <QVariantMap>
#include <optional>
#include <span>

namespace olmavanti {

class T {
public:
    virtual ~T() = default;
    // The language code: "it" or "en".
    virtual QString codice() const = 0;

    virtual QString titoloApp() const = 0;

    // Request card.
    virtual QString titoloRichiesta() const = 0;
    virtual QString elencoNomi() const = 0;
    virtual QString chiestaDa(const QString& host) const = 0;
    // After the computer's name, when the relay knows it by another.
    virtual QString nomePostino(const QString& nome) const = 0;
    virtual QString progetto(const QString& progetto) const = 0;
    virtual QString motivo() const = 0;
    virtual QString sessione() const = 0;
    virtual QString campi() const = 0;
    virtual QString tokenDimostrato() const = 0;
    virtual QString scadeFra() const = 0;
    virtual QString scaduta() const = 0;
    virtual QString soloNomi(int voci) const = 0;
    virtual QString soloNomiPerche() const = 0;
    virtual QString primaVolta() const = 0;
    virtual QString aCosaServe() const = 0;
    virtual QString soloRifiutare() const = 0;
    virtual QString limiteVoce() const = 0;
    virtual QString unaVolta() const = 0;
    virtual QString oppurePermesso() const = 0;
    virtual QString questaSessione() const = 0;
    virtual QString conToken() const = 0;
    virtual QString spiegaSessione() const = 0;
    virtual QString spiegaToken() const = 0;
    virtual QString approva(const QString& durata, const QString& tipo) const = 0;
    virtual QString rifiuta() const = 0;
    virtual QString sempre() const = 0;
    virtual QString unOra() const = 0;
    virtual QString quattroOre() const = 0;
    virtual QString unGiorno() const = 0;
    virtual QString giorni(int n) const = 0;
    virtual QString tuttiICampi(int n) const = 0;
    virtual QString eAncora() const = 0;
    // The notice once a decision went through.
    virtual QString fatto(bool rifiutata, bool unaVolta) const = 0;

    // The texts of a language code: Italian for "it", English for anything else.
    static const T& per(const QString& lingua);
};

class TIt : public T {
public:
    QString codice() const override { return QStringLiteral("it"); }
    QString titoloApp() const override;
    QString titoloRichiesta() const override;
    QString elencoNomi() const override;
    QString chiestaDa(const QString& host) const override;
    QString nomePostino(const QString& nome) const override;
    QString progetto(const QString& progetto) const override;
    QString motivo() const override;
    QString sessione() const override;
    QString campi() const override;
    QString tokenDimostrato() const override;
    QString scadeFra() const override;
    QString scaduta() const override;
    QString soloNomi(int voci) const override;
    QString soloNomiPerche() const override;
    QString primaVolta() const override;
    QString aCosaServe() const override;
    QString soloRifiutare() const override;
    QString limiteVoce() const override;
    QString unaVolta() const override;
    QString oppurePermesso() const override;
    QString questaSessione() const override;
    QString conToken() const override;
    QString spiegaSessione() const override;
    QString spiegaToken() const override;
    QString approva(const QString& durata, const QString& tipo) const override;
    QString rifiuta() const override;
    QString sempre() const override;
    QString unOra() const override;
    QString quattroOre() const override;
    QString unGiorno() const override;
    QString giorni(int n) const override;
    QString tuttiICampi(int n) const override;
    QString eAncora() const override;
    QString fatto(bool rifiutata, bool unaVolta) const override;
};

class TEn : public T {
public:
    QString codice() const override { return QStringLiteral("en"); }
    QString titoloApp() const override;
    QString titoloRichiesta() const override;
    QString elencoNomi() const override;
    QString chiestaDa(const QString& host) const override;
    QString nomePostino(const QString& nome) const override;
    QString progetto(const QString& progetto) const override;
    QString motivo() const override;
    QString sessione() const override;
    QString campi() const override;
    QString tokenDimostrato() const override;
    QString scadeFra() const override;
    QString scaduta() const override;
    QString soloNomi(int voci) const override;
    QString soloNomiPerche() const override;
    QString primaVolta() const override;
    QString aCosaServe() const override;
    QString soloRifiutare() const override;
    QString limiteVoce() const override;
    QString unaVolta() const override;
    QString oppurePermesso() const override;
    QString questaSessione() const override;
    QString conToken() const override;
    QString spiegaSessione() const override;
    QString spiegaToken() const override;
    QString approva(const QString& durata, const QString& tipo) const override;
    QString rifiuta() const override;
    QString sempre() const override;
    QString unOra() const override;
    QString quattroOre() const override;
    QString unGiorno() const override;
    QString giorni(int n) const override;
    QString tuttiICampi(int n) const override;
    QString eAncora() const override;
    QString fatto(bool rifiutata, bool unaVolta) const override;
};

// The language in force: the configured "lingua" when there is one, else the system's locale
// name; its language code (deprecated codes replaced) when it is "it" or "en", else "en".
// An empty value or "sistema" leaves the choice to the system.
QString linguaInForza(const std::optional<QString>& configurata, const QString& sistema);

// The language of the screens, "it" or "en". The root sets it whenever the configuration or the
// system changes; Italian until then.
QString linguaSchermi();
void impostaLinguaSchermi(const QString& lingua);

// A screen text by its id, in the language in force or in `lingua`. An unknown id shows as
// itself between "⟦" and "⟧", so a missing text is seen at once.
QString tx(const char* id);
QString tx(const char* id, const QString& lingua);
// `n` with the singular text `uno` or the plural `molti`, each holding "%1" for the number.
QString txn(long long n, const char* uno, const char* molti);
// Every text in force by id: the fixed labels of the QML files.
QVariantMap testiSchermi();

struct CoppiaTesti {
    const char* id;
    const char* it;
    const char* en;
};
std::span<const CoppiaTesti> tuttiITesti();

// A limit text of the ledger in words ("minuti:43200" is "fino a 30 giorni"), in `lingua`;
// the wording is the core's, which the proposals' descriptions use too.
QString limiteInParole(const QString& limite, const QString& lingua);

}  // namespace olmavanti
