/*
 * Holds the Italian and English texts shown outside the window and one process-wide language that
 * picks which of the two columns `ta` returns. The language starts as "it" and changes only
 * through `impostaLinguaApp`, which turns anything but "en" into "it". `impostaLinguaAppDa` works
 * it out from the configured value and the system locale through `linguaAppPer`. `ta` looks an id
 * up in the table on every call, and `tuttiITestiApp` exposes the whole table.
 */
#include "app/testi_app.h"

#include <QLocale>

namespace olmavanti {

namespace {

// Each entry holds an id, then the Italian text, then the English text. Lookup is an exact match
// on the id and stops at the first hit, so a repeated id would only ever yield its first entry.
// Callers fill "%1" and "%2" with `QString::arg`.
constexpr CoppiaTestiApp kTesti[] = {
    // Tray.
    {"vassoioInAttesa", "Olmavanti · %1 in attesa", "Brightwade · %1 waiting"},
    {"vassoioApri", "Apri Olmavanti", "Open Brightwade"},
    {"vassoioEsci", "Esci", "Quit"},
    {"titoloApp", "Olmavanti", "Brightwade"},

    // Choices offered by a notification.
    {"scUnaVolta", "Una volta", "Once"},
    {"scSessione15", "15 min · questa sessione", "15 min · this session"},
    {"scSessione30", "30 min · questa sessione", "30 min · this session"},
    {"scSessione60", "1 ora · questa sessione", "1 hour · this session"},
    {"scSessione240", "4 ore · questa sessione", "4 hours · this session"},
    {"scSessioneSempre", "Sempre · questa sessione", "Always · this session"},
    {"scToken60", "1 ora · con token", "1 hour · with a token"},
    {"scToken1440", "1 giorno · con token", "1 day · with a token"},
    {"scToken21600", "15 giorni · con token", "15 days · with a token"},
    {"scToken43200", "30 giorni · con token", "30 days · with a token"},
    {"scTokenSempre", "Sempre · con token", "Always · with a token"},

    // Notifications.
    {"ntProva", "Le notifiche funzionano.", "Notifications work."},
    {"ntElencoNomi", "Elenco dei nomi delle voci per %1", "List of item names for %1"},
    {"ntVocePer", "«%1» per %2", "«%1» for %2"},
    {"ntComputer", "\nComputer: %1, codice %2", "\nComputer: %1, code %2"},
    {"ntNomePostino", " (il postino lo chiama «%1»)", " (the relay calls it «%1»)"},
    {"ntSessione", "\nSessione: %1", "\nSession: %1"},
    {"ntACosaServe", "\nA cosa serve: %1", "\nWhat it is for: %1"},
    {"ntCodiceSessione", "\nCodice di sessione: %1", "\nSession code: %1"},
    {"ntPerDecidere", "Per decidere apri Olmavanti dall'icona nell'area di notifica.",
     "To decide, open Brightwade from its icon in the notification area."},
    {"ntRifiuta", "Rifiuta", "Deny"},
    {"ntDettagli", "Dettagli", "Details"},
    {"ntApri", "Apri", "Open"},
    {"ntPropostaUna", "Claude propone una modifica al gruppo", "Claude proposes one change to the group"},
    {"ntPropostaMolte", "Claude propone %1 modifiche al gruppo", "Claude proposes %1 changes to the group"},
    {"ntNuovoComputer", "Nuovo computer (agente): %1", "New computer (agent): %1"},
    {"ntNuovoDispositivo", "Nuovo dispositivo: %1", "New device: %1"},
    {"ntDiPersona", " (di %1)", " (of %1)"},
    {"ntCodiceAbbinamento", "Codice %1. Conferma solo se coincide con quello mostrato là.",
     "Code %1. Confirm only if it matches the one shown there."},
    {"ntCodiceGruppo", "\nLà va scritto il codice del gruppo: %1", "\nThe group's code to write there: %1"},
    {"ntPerConfermare", "Per confermare apri Olmavanti dall'icona nell'area di notifica.",
     "To confirm, open Brightwade from its icon in the notification area."},
    {"ntConferma", "Conferma %1", "Confirm %1"},

    // The reason the system's user verification shows.
    {"vfApprovi", "Approvi %1 (%2)?", "Approve %1 (%2)?"},
    {"vfLaChiave", "la chiave", "the key"},
    {"vfElencoNomi", "l'elenco dei nomi", "the list of names"},
    {"vfUnaVolta", "una volta", "once"},
    {"vfSessioneTempo", "%1 a questa sessione", "%1 to this session"},
    {"vfSessioneSempre", "sempre a questa sessione", "always to this session"},
    {"vfTokenTempo", "%1 con token", "%1 with a token"},
    {"vfTokenSempre", "sempre con token", "always with a token"},
    {"vfModifiche", "Confermi le modifiche proposte al gruppo?", "Do you confirm the changes proposed to the group?"},
    {"vfImpronta", "Attivi l'impronta per ogni approvazione?", "Turn on the fingerprint for every approval?"},
};

// A function-local static is created on its first call, so the language exists and reads "it"
// before any `impostaLinguaApp` call.
QString& lingua() {
    static QString l = QStringLiteral("it");
    return l;
}

}  // namespace

void impostaLinguaApp(const QString& l) {
    // Only the exact string "en" selects English. "EN", "fr" or an empty string all fall back to
    // Italian, so callers should pass the output of `linguaAppPer`.
    lingua() = l == QStringLiteral("en") ? QStringLiteral("en") : QStringLiteral("it");
}

void impostaLinguaAppDa(const std::optional<QString>& configurata) {
    // For example, a configured "sistema" on an "en_US" system gives "en", and no configured value
    // on an "it_IT" system gives "it".
    impostaLinguaApp(linguaAppPer(configurata, QLocale::system().name()));
}

QString linguaApp() {
    return lingua();
}

// The language is read once per call and then the table is scanned entry by entry.
QString ta(const char* id) {
    const bool en = lingua() == QStringLiteral("en");
    // The texts are decoded as UTF-8 because several contain non-ASCII characters such as «» and
    // ·.
    for (const CoppiaTestiApp& c : kTesti)
        if (qstrcmp(c.id, id) == 0) return QString::fromUtf8(en ? c.en : c.it);
    // A missing id is a programming error; show it rather than nothing.
    return QString::fromLatin1(id);
}

// The span covers the static array, so it stays valid for the life of the program.
std::span<const CoppiaTestiApp> tuttiITestiApp() {
    return kTesti;
}

}  // namespace olmavanti
