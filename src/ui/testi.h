#pragma once
// The texts that exist in two languages (the title and the request card), and the choice of
// the language in force. Everything else on screen is Italian only.
#include <QString>
#include <optional>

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
QString linguaInForza(const std::optional<QString>& configurata, const QString& sistema);

}  // namespace olmavanti
