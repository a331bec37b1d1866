// The person's actions: which choice asks for the user verification, what each failure
// leaves in `errore`, and the settings with their side effects.
#include <gtest/gtest.h>

#include "aiuto/bus_privato.h"
#include "app/aiuti_app.h"
#include "app/testi_app.h"
#include "core/vault/vault.h"
#include "piattaforma/verifica_polkit.h"

namespace olmavanti {
namespace {

using prove::AppPronta;
using prove::attendi;

Scelta scelta(const char* modo, int minuti = 0) {
    Scelta s;
    s.modo = modo;
    s.minuti = minuti;
    return s;
}

// The relay never answers here, so a decision that reached the engine fails with "risposta: ".
bool arrivataAlMotore(const AppStato& s) {
    return s.errore && s.errore->startsWith(QStringLiteral("risposta: "));
}

TEST(Azioni, TabellaDellaVerifica) {
    using E = EsitoVerifica;
    struct Caso {
        const char* nome;
        bool impronta;
        bool confermaSempre;
        Scelta scelta;
        E esito;
        bool chiesta;        // the verification was asked
        bool inviata;        // the decision went to the engine
        const char* errore;  // when not sent; "" = absent
    };
    const std::vector<Caso> casi = {
        {"rifiuto con impronta: mai verifica", true, true, scelta("rifiuta"), E::negato, false, true, ""},
        {"una volta senza impronta", false, true, scelta("una-volta"), E::negato, false, true, ""},
        {"sempre con conferma, sistema senza verifica e nessuna finestra: non passa in silenzio", false, true,
         scelta("sessione-sempre"), E::impossibile, true, false,
         "approvazione non fatta: questo sistema non sa verificare chi sei, conferma la scelta \"sempre\" dalla "
         "scheda della richiesta"},
        {"sempre con conferma annullata: silenzio", false, true, scelta("token-sempre"), E::negato, true, false, ""},
        {"sempre senza conferma", false, false, scelta("token-sempre"), E::negato, false, true, ""},
        {"impronta obbligatoria e impossibile", true, false, scelta("una-volta"), E::impossibile, true, false,
         "approvazione non fatta: serve l'impronta"},
        {"impronta negata", true, true, scelta("sessione-minuti", 30), E::negato, true, false,
         "approvazione non fatta: serve l'impronta"},
        {"impronta riuscita", true, true, scelta("token-minuti", 60), E::verificato, true, true, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        AppPronta app(Json{{"impronta_approvazioni", c.impronta}, {"conferma_sempre", c.confermaSempre}});
        ASSERT_EQ(app.stato.fase, Fase::pronto);
        app.richiesta("r1");
        app.verifica->esito = c.esito;
        int notifiche = 0;
        QObject::connect(&app.stato, &AppStato::cambiato, [&] { ++notifiche; });
        const bool ok = attendi(app.stato.decidi(QStringLiteral("r1"), c.scelta));
        EXPECT_FALSE(ok);  // the relay never answers
        EXPECT_EQ(app.verifica->motivi.size(), c.chiesta ? 1u : 0u);
        EXPECT_EQ(arrivataAlMotore(app.stato), c.inviata) << app.stato.errore.value_or("(nessuno)").toStdString();
        if (!c.inviata) {
            EXPECT_EQ(app.stato.errore.value_or(QString()).toStdString(), c.errore);
            EXPECT_TRUE(app.stato.motore->richieste.count("r1"));  // still pending
        }
        EXPECT_EQ(notifiche, 1);
    }
}

// With no polkit authority on the bus a lasting approval does not pass on silence.
TEST(Azioni, SempreSenzaPolkitNonPassaInSilenzio) {
    prove::BusPrivato bus;
    AppPronta app(Json::object());
    app.stato.verifica = std::make_shared<VerificaPolkit>(bus.connessione());
    app.richiesta("r1");
    EXPECT_FALSE(attendi(app.stato.decidi(QStringLiteral("r1"), scelta("sessione-sempre"))));
    EXPECT_TRUE(app.stato.verificaImpossibile);
    EXPECT_FALSE(arrivataAlMotore(app.stato));
    EXPECT_TRUE(app.stato.errore.value_or(QString()).contains(QStringLiteral("non sa verificare chi sei")));
    EXPECT_TRUE(app.stato.motore->richieste.count("r1"));
}

// Where the system cannot verify, a lasting approval is sent only on the window's confirmation.
TEST(Azioni, SempreSenzaVerificaDelSistemaSiConfermaNellaFinestra) {
    for (const bool si : {true, false}) {
        SCOPED_TRACE(si);
        AppPronta app(Json::object());
        // Start-up follows the machine's locale; the texts below are the Italian ones.
        impostaLinguaApp(QStringLiteral("it"));
        app.richiesta("r1");
        app.verifica->esito = EsitoVerifica::impossibile;
        std::vector<QString> domande;
        app.stato.confermaFinestra = [&](QString motivo) -> QCoro::Task<bool> {
            domande.push_back(motivo);
            co_return si;
        };
        attendi(app.stato.decidi(QStringLiteral("r1"), scelta("token-sempre")));
        EXPECT_TRUE(app.stato.verificaImpossibile);
        EXPECT_EQ(domande, std::vector<QString>{QStringLiteral("Approvi «web/stripe» (sempre con token)?")});
        EXPECT_EQ(arrivataAlMotore(app.stato), si);
        if (!si) {
            EXPECT_FALSE(app.stato.errore);
        }
        // A one-time approval is not concerned.
        domande.clear();
        app.richiesta("r2");
        attendi(app.stato.decidi(QStringLiteral("r2"), scelta("una-volta")));
        EXPECT_TRUE(domande.empty());
    }
}

TEST(Azioni, IlMotivoNominaLaVoce) {
    AppPronta app(Json{{"impronta_approvazioni", true}});
    impostaLinguaApp(QStringLiteral("it"));
    app.verifica->esito = EsitoVerifica::negato;
    app.richiesta("cercata", "web/stripe");
    app.richiesta("nomi", "@nomi");
    auto trovata = app.richiesta("trovata", "web/strip");
    trovata->voceTrovata = Voce{};
    trovata->voceTrovata->nome = "web/stripe-live";
    attendi(app.stato.decidi(QStringLiteral("cercata"), scelta("sessione-sempre")));
    attendi(app.stato.decidi(QStringLiteral("nomi"), scelta("una-volta")));
    attendi(app.stato.decidi(QStringLiteral("trovata"), scelta("token-minuti", 1440)));
    attendi(app.stato.decidi(QStringLiteral("sparita"), scelta("una-volta")));
    ASSERT_EQ(app.verifica->motivi.size(), 4u);
    EXPECT_EQ(app.verifica->motivi[0], QStringLiteral("Approvi «web/stripe» (sempre a questa sessione)?"));
    EXPECT_EQ(app.verifica->motivi[1], QStringLiteral("Approvi l'elenco dei nomi (una volta)?"));
    EXPECT_EQ(app.verifica->motivi[2], QStringLiteral("Approvi «web/stripe-live» (1 giorno con token)?"));
    EXPECT_EQ(app.verifica->motivi[3], QStringLiteral("Approvi la chiave (una volta)?"));

    // The system's dialog speaks the application's language.
    impostaLinguaApp(QStringLiteral("en"));
    attendi(app.stato.decidi(QStringLiteral("nomi"), scelta("una-volta")));
    attendi(app.stato.decidi(QStringLiteral("trovata"), scelta("sessione-minuti", 240)));
    attendi(app.stato.decidi(QStringLiteral("cercata"), scelta("token-sempre")));
    impostaLinguaApp(QStringLiteral("it"));
    ASSERT_EQ(app.verifica->motivi.size(), 7u);
    EXPECT_EQ(app.verifica->motivi[4], QStringLiteral("Approve the list of names (once)?"));
    EXPECT_EQ(app.verifica->motivi[5], QStringLiteral("Approve «web/stripe-live» (4 hours to this session)?"));
    EXPECT_EQ(app.verifica->motivi[6], QStringLiteral("Approve «web/stripe» (always with a token)?"));
}

TEST(Azioni, NonPiuInAttesaEMotoreCheFallisce) {
    AppPronta app;
    EXPECT_FALSE(attendi(app.stato.decidi(QStringLiteral("mai-vista"), scelta("una-volta"))));
    EXPECT_EQ(app.stato.errore, QStringLiteral("un altro dispositivo aveva già risposto"));
    EXPECT_FALSE(attendi(app.stato.decidiProposta(QStringLiteral("mai-vista"), false)));
    EXPECT_EQ(app.stato.errore, QStringLiteral("un altro dispositivo aveva già deciso"));

    // esegui: the failure's own text, no prefix; a later success clears it.
    attendi(app.stato.esegui([](Motore&) -> QCoro::Task<void> {
        throw ErroreProtocollo("permesso sconosciuto");
        co_return;
    }));
    EXPECT_EQ(app.stato.errore, QStringLiteral("permesso sconosciuto"));
    bool eseguita = false;
    attendi(app.stato.esegui([&](Motore&) -> QCoro::Task<void> {
        eseguita = true;
        co_return;
    }));
    EXPECT_TRUE(eseguita);
    EXPECT_FALSE(app.stato.errore);
}

TEST(Azioni, PropostaConfermataSoloSeApprovata) {
    AppPronta app;  // conferma_sempre absent: on
    impostaLinguaApp(QStringLiteral("it"));
    auto p = std::make_shared<Proposta>();
    p->id = "p1";
    p->azioni = {Json{{"tipo", "progetto+"}, {"dati", {{"nome", "web"}}}}};
    p->scade = adesso() + 600;
    app.stato.motore->proposte["p1"] = p;
    app.verifica->esito = EsitoVerifica::negato;
    int notifiche = 0;
    QObject::connect(&app.stato, &AppStato::cambiato, [&] { ++notifiche; });
    // A failed confirmation: false, no message, nobody notified, still pending.
    EXPECT_FALSE(attendi(app.stato.decidiProposta(QStringLiteral("p1"), true)));
    EXPECT_EQ(app.verifica->motivi, std::vector<QString>{QStringLiteral("Confermi le modifiche proposte al gruppo?")});
    EXPECT_FALSE(app.stato.errore);
    EXPECT_EQ(notifiche, 0);
    EXPECT_TRUE(app.stato.motore->proposte.count("p1"));
    // A refusal never asks; it reaches the engine (whose relay does not answer).
    EXPECT_FALSE(attendi(app.stato.decidiProposta(QStringLiteral("p1"), false)));
    EXPECT_EQ(app.verifica->motivi.size(), 1u);
    ASSERT_TRUE(app.stato.errore);
    EXPECT_TRUE(app.stato.errore->startsWith(QStringLiteral("proposta: "))) << app.stato.errore->toStdString();
}

TEST(Azioni, Impostazioni) {
    AppPronta app;
    impostaLinguaApp(QStringLiteral("it"));
    // The first entry into `pronto` switched autostart on and stored it.
    EXPECT_EQ(app.vociAvvio, std::vector<bool>{true});
    EXPECT_EQ(app.configSalvata()["avvio_automatico"], true);
    EXPECT_TRUE(app.stato.avvioAutomatico());

    // A failing entry leaves the stored value as it was.
    app.avvioRotto = true;
    attendi(app.stato.impostaAvvioAutomatico(false));
    EXPECT_EQ(app.stato.errore, QStringLiteral("avvio automatico: avvio automatico non impostato: negato"));
    EXPECT_TRUE(app.stato.avvioAutomatico());
    EXPECT_EQ(app.configSalvata()["avvio_automatico"], true);
    app.avvioRotto = false;
    attendi(app.stato.impostaAvvioAutomatico(false));
    EXPECT_FALSE(app.stato.errore);
    EXPECT_FALSE(app.stato.avvioAutomatico());
    EXPECT_EQ(app.configSalvata()["avvio_automatico"], false);
    // The next start re-applies the stored choice: removal, and false stays false.
    attendi(app.stato.preparaAvvioAutomatico());
    EXPECT_EQ(app.vociAvvio.back(), false);
    EXPECT_EQ(app.configSalvata()["avvio_automatico"], false);

    // Fingerprint for every approval: only switched on when the system verifies.
    app.verifica->esito = EsitoVerifica::impossibile;
    attendi(app.stato.impostaImprontaApprovazioni(true));
    EXPECT_EQ(app.stato.errore,
              QStringLiteral("impronta non disponibile o non riuscita su questo dispositivo: opzione non attivata"));
    EXPECT_FALSE(app.stato.improntaApprovazioni());
    EXPECT_FALSE(app.configSalvata().contains("impronta_approvazioni"));
    app.verifica->esito = EsitoVerifica::verificato;
    attendi(app.stato.impostaImprontaApprovazioni(true));
    EXPECT_TRUE(app.stato.improntaApprovazioni());
    EXPECT_EQ(app.verifica->motivi.back(), QStringLiteral("Attivi l'impronta per ogni approvazione?"));
    const auto chieste = app.verifica->motivi.size();
    attendi(app.stato.impostaImprontaApprovazioni(false));  // turning it off never asks
    EXPECT_EQ(app.verifica->motivi.size(), chieste);
    EXPECT_EQ(app.configSalvata()["impronta_approvazioni"], false);

    EXPECT_TRUE(app.stato.confermaSempre());
    attendi(app.stato.impostaConfermaSempre(false));
    EXPECT_FALSE(app.stato.confermaSempre());
    EXPECT_EQ(app.configSalvata()["conferma_sempre"], false);
    EXPECT_EQ(app.verifica->motivi.size(), chieste);

    // A name of spaces stores the default name; a name is trimmed; the vault client is rebuilt.
    const auto vaultPrima = app.stato.vault;
    attendi(app.stato.impostaNome(QStringLiteral("   ")));
    EXPECT_EQ(app.configSalvata()["nome"], app.stato.nomePredefinito().toStdString());
    EXPECT_NE(app.stato.vault, vaultPrima);
    attendi(app.stato.impostaNome(QStringLiteral("  portatile  ")));
    EXPECT_EQ(app.stato.nome(), QStringLiteral("portatile"));

    EXPECT_FALSE(app.stato.lingua());
    EXPECT_FALSE(app.stato.miaEmail());  // nobody in this ledger, no colleague configured
}

}  // namespace
}  // namespace olmavanti
