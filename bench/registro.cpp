// Replay of a realistic 10,000-entry ledger, on one core (`applica` per entry) and on every
// core (`applicaTutte`), against verifying the same 10,000 Ed25519 signatures alone; prints
// both ratios, measured in the same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QThreadPool>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "core/stato/registro_prova.h"

using namespace olmavanti;

namespace {

constexpr std::size_t kVoci = 10000;

struct Dati {
    prova::RegistroProva r;
    // For the signatures alone: key, signature, signed message of each entry.
    std::vector<Bytes> chiavi, firme, messaggi;
    Dati() {
        r.riempi(kVoci);
        for (const Json& rec : r.registro()) {
            const Json& b = rec["busta"];
            chiavi.push_back(ub64u(b["chiave"].get<std::string>()));
            firme.push_back(ub64u(b["firma"].get<std::string>()));
            messaggi.push_back(
                _concat(Protocollo::_prefisso(b["tipo"].get<std::string>()), ub64u(b["dati"].get<std::string>())));
        }
    }
};

Dati& dati() {
    static Dati d;
    return d;
}

void SoloFirme(benchmark::State& st) {
    Dati& d = dati();
    for (auto _ : st) {
        int buone = 0;
        for (std::size_t i = 0; i < d.chiavi.size(); ++i)
            buone += crypto_sign_verify_detached(d.firme[i].data(), d.messaggi[i].data(), d.messaggi[i].size(),
                                                 d.chiavi[i].data()) == 0;
        if (buone != static_cast<int>(kVoci)) st.SkipWithError("firma non valida");
        benchmark::DoNotOptimize(buone);
    }
}

void RipresaUnCore(benchmark::State& st) {
    Dati& d = dati();
    for (auto _ : st) {
        Stato s = d.r.stato();
        for (const Json& rec : d.r.registro()) s.applica(rec["busta"]);
        if (s.permessi().empty()) st.SkipWithError("registro vuoto");
    }
}

void RipresaParallela(benchmark::State& st) {
    Dati& d = dati();
    for (auto _ : st) {
        Stato s = d.r.stato();
        const EsitoApplicazione e = s.applicaTutte(d.r.registro());
        if (e.rifiutato || e.applicate() != kVoci) st.SkipWithError(e.errore.c_str());
    }
}

BENCHMARK(SoloFirme)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RipresaUnCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RipresaParallela)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the mean wall time per iteration of each benchmark, to print the ratios at the end.
class Raccogli : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> tempi;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                tempi[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    dati();  // build the ledger outside the measurements
    Raccogli r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const double firme = r.tempi["SoloFirme"];
    if (firme > 0) {
        std::printf("\nregistro di %zu voci, %d thread\n", kVoci, QThreadPool::globalInstance()->maxThreadCount());
        if (r.tempi.count("RipresaUnCore"))
            std::printf("ripresa su un core / sole firme:     %.3f (obiettivo <= 1.2)\n",
                        r.tempi["RipresaUnCore"] / firme);
        if (r.tempi.count("RipresaParallela"))
            std::printf("ripresa su tutti i core / sole firme: %.3f (obiettivo <= 0.6)\n",
                        r.tempi["RipresaParallela"] / firme);
    }
    benchmark::Shutdown();
    return 0;
}
