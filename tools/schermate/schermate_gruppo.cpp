/*
 * Renders the set-up screens and the group section as shots for one scheme and width, then puts
 * everything back. It saves the error and a full copy of the engine's Stato, walks the set-up
 * phases by rewriting the phase, error, config and entry code, then adds a project, two
 * colleagues, a device and a host to the registry and captures the group section with its dialogs
 * and person editor. A second Motore over the same archive, holding a copy of the state and the
 * registry's c1 key, gives the view of a member who is not the owner. Copying the saved Stato back
 * at the end keeps the added records out of later shots.
 */
#include <QQuickItem>
#include <memory>

#include "scatti.h"
#include "ui/configurazione.h"
#include "ui/editor_persona.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/sezione_gruppo.h"

namespace olmavanti::schermate {

namespace {

// Depth-first, pre-order search: the first visible item with that objectName wins, while the
// children of a hidden item are still searched.
QQuickItem* cerca(QQuickItem* radice, const QString& nome) {
    if (radice->objectName() == nome && radice->isVisible()) return radice;
    for (QQuickItem* figlio : radice->childItems())
        if (QQuickItem* i = cerca(figlio, nome)) return i;
    return nullptr;
}

}  // namespace

void schermateGruppo(Scatti& s, bool scuro, int larghezza) {
    banco::Banco& b = s.b;
    Radice& radice = s.finestra.radice();
    const auto errorePrima = b.stato.errore;
    // A copy, not a pointer: the records applied below change the live state, and this copy is
    // written back over it at the end.
    const auto prima = std::make_unique<Stato>(*b.motore->stato);

    // The set-up screen: the three ways in, the key unfolded, an error; then a question; then the wait.
    b.stato.motore.reset();
    // The state runs without its engine during the set-up shots and gets b.motore back, with phase
    // pronto, once they are done.
    b.stato.fase = Fase::configurazione;
    b.stato.errore = QStringLiteral(
        "Il postino non conosce ancora questo dispositivo come primo del gruppo. Chiedi a Claude di fissare la genesi "
        "con la chiave 7Xb2s0mQe9YhK1uV4cT3pLzR8aWdF6nJ5gHqE0iO2kM (codice K3XQ-PL7M), poi riprova.");
    b.stato.notifica();
    s.assesta();
    // The page is searched only after assesta has laid out the new phase; if it is not found the
    // key stays folded and the shot still runs.
    if (QQuickItem* p = cerca(s.f->contentItem(), QStringLiteral("paginaConfigurazione")))
        p->setProperty("chiaveAperta", true);
    s.scatta(QStringLiteral("configurazione-scelte"), scuro, larghezza, 900);
    radice.configurazione()->creaGruppo();
    s.scatta(QStringLiteral("configurazione-crea"), scuro, larghezza, 700);
    radice.configurazione()->chiudiDialogo();
    b.stato.errore.reset();
    b.stato.config()["persona"] = "carlo@gruppo.it";
    b.stato.codiceIngresso = QStringLiteral("7QWE-R2TY");
    b.stato.fase = Fase::ingresso;
    b.stato.notifica();
    s.scatta(QStringLiteral("configurazione-attesa"), scuro, larghezza, 800);
    b.stato.config().erase("persona");
    b.stato.codiceIngresso.reset();
    b.stato.motore = b.motore;
    b.stato.fase = Fase::pronto;

    // A fuller group: a second project, an expired colleague, one without projects, Carlo's
    // phone and computer.
    const std::int64_t ora = adesso();
    b.applica(b.registro.ambito("t1", "web", std::string("Sito pubblico")));
    // One colleague expired a day ago (86400 seconds); the other has no projects and expires sixty
    // days from now.
    b.applica(b.registro.persona("t1", "dora@gruppo.it", "collega", {"web", "infra"}, ora - 86400, "Dora"));
    b.applica(b.registro.persona("t1", "elio@gruppo.it", "collega", {}, ora + 86400 * 60));
    b.applica(b.registro.dispositivo("t1", "c2", "carlo@gruppo.it"));
    b.applica(b.registro.host("t1", "h2", "carlo@gruppo.it", "portatile-carlo"));
    b.stato.errore.reset();
    b.stato.notifica();

    Home* home = radice.home();
    home->scegliSezione(3);
    s.scatta(QStringLiteral("gruppo-titolare"), scuro, larghezza, 1900);
    SezioneGruppo* gruppo = home->gruppo();
    gruppo->apriNuovoProgetto();
    s.scatta(QStringLiteral("gruppo-nuovo-progetto"), scuro, larghezza, 700);
    gruppo->chiudiNuovoProgetto();
    // The host is named by the registry's pub for h2; declining the confirmation keeps it in the
    // group.
    gruppo->togliComputer(QString::fromStdString(b.registro.pub("h2")));
    s.scatta(QStringLiteral("gruppo-conferma"), scuro, larghezza, 700);
    gruppo->rispondiConferma(false);
    gruppo->modificaPersona(QStringLiteral("carlo@gruppo.it"));
    s.scatta(QStringLiteral("gruppo-editor"), scuro, larghezza, 760);
    if (gruppo->editor()) {
        gruppo->editor()->apriScadenza();
        s.scatta(QStringLiteral("gruppo-editor-data"), scuro, larghezza, 760);
        gruppo->editor()->scegliRuolo(QStringLiteral("titolare"));
        // sceltaData may be null; the date picker is cancelled so the next shot shows the editor
        // alone.
        if (auto* d = gruppo->editor()->sceltaData()) d->annulla();
        s.assesta();
        s.scatta(QStringLiteral("gruppo-editor-titolare"), scuro, larghezza, 760);
        gruppo->editor()->annulla();
    }
    // An empty identifier opens the editor with no person; salva runs on the empty form before the
    // shot.
    gruppo->modificaPersona(QString());
    if (gruppo->editor()) {
        gruppo->editor()->salva();
        s.scatta(QStringLiteral("gruppo-editor-nuovo"), scuro, larghezza, 760);
        gruppo->editor()->annulla();
    }
    s.assesta();

    // Carlo's device: a colleague's view of the same group.
    auto chiaveCarlo = std::shared_ptr<const Firmatario>(&b.registro.chiave("c1"), [](const Firmatario*) {});
    auto carlo = std::make_shared<Motore>(b.archivio, std::nullopt, chiaveCarlo, "telefono di Carlo",
                                          "http://127.0.0.1:1", Sodio::contesto(), nullptr);
    *carlo->stato = *b.motore->stato;
    carlo->collegato = true;
    b.stato.motore = carlo;
    b.stato.notifica();
    s.scatta(QStringLiteral("gruppo-collega"), scuro, larghezza, 1700);

    // Restoring the engine pointer and copying the saved Stato back undoes the engine swap and the
    // added records; section 0 is selected for whatever runs next.
    b.stato.motore = b.motore;
    *b.motore->stato = *prima;
    b.stato.errore = errorePrima;
    b.stato.notifica();
    home->scegliSezione(0);
}

}  // namespace olmavanti::schermate
