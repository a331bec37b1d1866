// Applying many records at once (signatures checked ahead on every core) gives exactly the
// outcome of applying them one by one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "aiuti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// The engine's loop: skip what is not newer, stop at the first refusal.
EsitoApplicazione unoPerUno(Stato& s, const Json& records) {
    EsitoApplicazione e;
    std::optional<std::int64_t> ultimo;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& rec = records[i];
        if (!rec.is_object() || !rec.contains("seq") || !rec["seq"].is_number_integer()) {
            e.rifiutato = i;
            e.errore = "voce del registro senza \"seq\" intero";
            break;
        }
        const auto seq = rec["seq"].get<std::int64_t>();
        if (ultimo && seq <= *ultimo) continue;
        try {
            s.applica(rec.contains("busta") ? rec["busta"] : Json());
        } catch (const ErroreProtocollo& x) {
            e.rifiutato = i;
            e.errore = x.messaggio();
            break;
        }
        ultimo = seq;
        e.applicati.push_back(i);
        e.seq.push_back(seq);
    }
    return e;
}

void stessoEsito(RegistroProva& r, const Json& records, const std::string& caso) {
    Stato a = r.stato(), b = r.stato();
    const EsitoApplicazione ea = a.applicaTutte(records);
    const EsitoApplicazione eb = unoPerUno(b, records);
    EXPECT_EQ(ea.applicati, eb.applicati) << caso;
    EXPECT_EQ(ea.seq, eb.seq) << caso;
    EXPECT_EQ(ea.rifiutato, eb.rifiutato) << caso;
    EXPECT_EQ(ea.errore, eb.errore) << caso;
    EXPECT_TRUE(a == b) << caso;
}

}  // namespace

TEST(ApplicaTutte, RegistroIntero) {
    RegistroProva r;
    r.riempi(1500);
    Stato s = r.stato();
    const EsitoApplicazione e = s.applicaTutte(r.registro());
    EXPECT_EQ(e.rifiutato, std::nullopt) << e.errore;
    EXPECT_EQ(e.applicate(), 1500u);
    EXPECT_EQ(e.seq.back(), 1500);
    // The group really grew: people, devices, computers, permissions, revocations, limits.
    EXPECT_GT(s.persone().size(), 10u);
    EXPECT_GT(s.hostAbbinati().size(), 10u);
    EXPECT_GT(s.permessiAttivi().size(), 50u);
    EXPECT_GT(s.revocati().size(), 50u);
    EXPECT_GT(s.limiti().size(), 50u);
    stessoEsito(r, r.registro(), "intero");
    // Starting after a given seq applies only the rest.
    Stato parziale = r.stato();
    Json primi = Json::array(), resto = Json::array();
    for (std::size_t i = 0; i < 1500; ++i) (i < 700 ? primi : resto).push_back(r.registro()[i]);
    parziale.applicaTutte(primi);
    const auto e2 = parziale.applicaTutte(r.registro(), 700);
    EXPECT_EQ(e2.applicate(), 800u);
    EXPECT_TRUE(parziale == s);
}

TEST(ApplicaTutte, GuastiInOgniPosizione) {
    RegistroProva r;
    r.riempi(1200);
    const Json base = r.registro();
    // An entry that breaks a rule wherever it stands.
    const Json fuoriRegola = r.togliPersona("t1", "tina@gruppo.it");
    for (std::size_t pos : {0ul, 1ul, 255ul, 256ul, 257ul, 600ul, 1023ul, 1199ul}) {
        Json x = base;
        x[pos]["busta"]["firma"] = base[(pos + 1) % base.size()]["busta"]["firma"];
        stessoEsito(r, x, "firma " + std::to_string(pos));
        x = base;
        x[pos]["busta"] = fuoriRegola;
        stessoEsito(r, x, "regola " + std::to_string(pos));
        x = base;
        x[pos]["seq"] = "sette";
        stessoEsito(r, x, "seq " + std::to_string(pos));
        x = base;
        x[pos].erase("busta");
        stessoEsito(r, x, "senza busta " + std::to_string(pos));
        // Repeated or older records are skipped without being opened, even when broken.
        x = base;
        Json vecchio = base[pos];
        vecchio["busta"]["firma"] = "rotta";
        x.insert(x.begin() + static_cast<long>(pos) + 1, vecchio);
        stessoEsito(r, x, "ripetuto " + std::to_string(pos));
    }
    // A refusal caused by time: the colleague expires in the middle of the replay.
    r.adesso += 100'000'001;
    stessoEsito(r, base, "scaduti");
    EXPECT_FALSE(r.stato().applicaTutte(base).errore.empty());
}
