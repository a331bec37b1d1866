#include "ui/errori.h"

#include <QRegularExpression>
#include <vector>

#include "ui/sblocco.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

// The ids whose Italian text is the message itself, "%1"… where the message carries a value.
constexpr const char* kForme[] = {
    // What failed, followed by why.
    "erAvvio", "erVault", "erCreazioneGruppo", "erIngressoGruppo", "erRisposta", "erProposta", "erAvvioAutomatico",
    "erCollegamento", "erPostino", "erPostinoStato", "erRevoca", "erNonControllo", "erRete",
    // Vault.
    "erVaultIrraggiungibile", "erVaultNonSbloccato", "erVaultBloccato", "erRinnovo", "erSincronizzazione",
    "erVaultRisposto", "erArgon", "erScrittura", "erRaccolta", "erSoloProgetti", "erMac", "erSessioneSalvata",
    "erRispostaNonJson", "prAmbiguo", "prNessunaProgetto", "prNessunaVault",
    // Relay, engine and application state.
    "erWebSocket", "erGiaRisposto", "erGiaDeciso", "erNonNelGruppo", "erCodiceGruppo", "erNessunaConferma",
    "erImprontaServe", "erImprontaNo", "erSistemaNonVerifica", "erAbbinamentoScaduto", "erGenesi", "erRegistroNonTorna",
    // Updates.
    "erManifestIrraggiungibile", "erFileNonScaricabile", "erImprontaFile", "erNessunFile", "erNienteDaInstallare",
    "erChiaveRilasci", "erManifestVecchio", "erJsonNonValido", "erTipoSbagliato", "erGestorePacchetti",
    "erCartellaEstranea", "erFileEstranei", "erGiaPresente", "erNonPossoScrivere",
    // Storage and the screens' own checks.
    "erArchivioNonDisponibile", "erArchivio", "erRaccoltaNonValida", "erRichiestaScaduta", "erSceltaNonAmmessa"};

struct Forma {
    const char* id;
    QRegularExpression schema;
};

const std::vector<Forma>& forme() {
    static const std::vector<Forma> f = [] {
        std::vector<Forma> out;
        static const QRegularExpression segnaposto(QStringLiteral(R"(\\%[0-9])"));
        for (const char* id : kForme) {
            QString schema = QRegularExpression::escape(tx(id, QStringLiteral("it")));
            schema.replace(segnaposto, QStringLiteral("(.*?)"));
            out.push_back({id, QRegularExpression(QStringLiteral("^") + schema + QStringLiteral("$"),
                                                  QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return f;
}

}  // namespace

QString erroreInParole(const QString& errore, const QString& scelta) {
    const QString lingua = scelta.isEmpty() ? linguaSchermi() : scelta;
    if (errore.startsWith(QStringLiteral("accesso negato: "))) return erroreSbloccoInParole(errore, false, lingua);
    for (const Forma& f : forme()) {
        const QRegularExpressionMatch m = f.schema.match(errore);
        if (!m.hasMatch()) continue;
        QStringList valori = m.capturedTexts().mid(1);
        // The value that ends the message is often a message itself (why something failed).
        if (!valori.isEmpty() &&
            tx(f.id, QStringLiteral("it")).endsWith(QStringLiteral("%") + QString::number(valori.size())))
            valori.last() = erroreInParole(valori.last(), lingua);
        // In one go: a value that came from outside may hold "%2" itself.
        const QString testo = tx(f.id, lingua);
        if (valori.size() == 1) return testo.arg(valori[0]);
        if (valori.size() == 2) return testo.arg(valori[0], valori[1]);
        return testo;
    }
    return errore;
}

}  // namespace olmavanti
