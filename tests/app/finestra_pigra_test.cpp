// The window whose screens load on first use: nothing is built by a hidden start, the first
// call that needs the window builds it once and hands it what arrived before.
#include <gtest/gtest.h>

#include "app/aiuti_app.h"
#include "app/finestra_pigra.h"

namespace olmavanti {
namespace {

struct FinestraRegistrata : FinestraPrincipale {
    std::vector<std::string>* diario;
    explicit FinestraRegistrata(std::vector<std::string>* d) : diario(d) {}
    void mostra() override { diario->push_back("mostra"); }
    void apriRichiesta(const QString& id) override { diario->push_back("richiesta " + id.toStdString()); }
    void apriProposta(const QString& id) override { diario->push_back("proposta " + id.toStdString()); }
    void consegnaRadice(Notifiche&) override { diario->push_back("radice"); }
};

TEST(FinestraPigra, CostruitaUnaVoltaAlPrimoBisognoConCioCheEraArrivato) {
    AppStato stato;
    std::vector<std::string> diario;
    int costruite = 0;
    auto costruttore = [&](AppStato& s, bool nascosta) -> FinestraPrincipale* {
        EXPECT_EQ(&s, &stato);
        ++costruite;
        diario.push_back(nascosta ? "costruita nascosta" : "costruita visibile");
        return new FinestraRegistrata(&diario);
    };
    Notifiche* n = reinterpret_cast<Notifiche*>(&diario);  // only carried, never used

    FinestraPigra nascosta(stato, true, costruttore);
    EXPECT_FALSE(nascosta.caricata());
    nascosta.consegnaRadice(*n);
    EXPECT_EQ(costruite, 0);
    nascosta.apriRichiesta(QStringLiteral("r1"));
    nascosta.mostra();
    nascosta.apriProposta(QStringLiteral("p1"));
    EXPECT_EQ(costruite, 1);
    EXPECT_EQ(diario,
              (std::vector<std::string>{"costruita nascosta", "radice", "richiesta r1", "mostra", "proposta p1"}));

    diario.clear();
    FinestraPigra visibile(stato, false, costruttore);
    EXPECT_TRUE(visibile.caricata());
    visibile.consegnaRadice(*n);
    EXPECT_EQ(diario, (std::vector<std::string>{"costruita visibile", "radice"}));
}

TEST(FinestraPigra, SenzaSchermateLaApplicazioneVaAvantiSenzaFinestra) {
    AppStato stato;
    int tentativi = 0;
    FinestraPigra f(stato, true, [&](AppStato&, bool) -> FinestraPrincipale* {
        ++tentativi;
        return nullptr;
    });
    f.mostra();
    f.apriRichiesta(QStringLiteral("r1"));
    EXPECT_FALSE(f.caricata());
    // A module that failed once is not tried again on every click.
    EXPECT_EQ(tentativi, 1);
}

}  // namespace
}  // namespace olmavanti
