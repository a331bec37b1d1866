// A key request on a device whose vault holds 10,000 items, against the floors measured in the
// same run:
//   - from the relay's "richiesta" frame (text) to the pending request and its EvRichiesta,
//     against verifying the two Ed25519 signatures it carries (request and session);
//   - from `decidi` to the answer posted to a relay on 127.0.0.1 (in this process), against one
//     sealed box and one signature alone, the crypto an answer needs.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/stato/registro_prova.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"

using namespace olmavanti;

namespace {

constexpr int kVoci = 10000;

// Runs a task to its end on the event loop.
template <class T>
T fino(QCoro::Task<T> t) {
    std::optional<T> r;
    bool fatto = false;
    auto c = [&]() -> QCoro::Task<void> {
        r.emplace(co_await std::move(t));
        fatto = true;
    }();
    while (!fatto) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*r);
}
void fino(QCoro::Task<void> t) {
    bool fatto = false;
    auto c = [&]() -> QCoro::Task<void> {
        co_await std::move(t);
        fatto = true;
    }();
    while (!fatto) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The key that RegistroProva gives a name (same derivation).
std::shared_ptr<const Firmatario> chiaveDi(const std::string& nome) {
    unsigned char seme[32];
    const std::string etichetta = "olmavanti/prova/" + nome;
    crypto_generichash(seme, sizeof seme, reinterpret_cast<const unsigned char*>(etichetta.data()), etichetta.size(),
                       nullptr, 0);
    return Firmatario::daSeme(Sodio::contesto(), std::span<const unsigned char>(seme, sizeof seme));
}

struct Banco {
    prova::RegistroProva r{adesso()};
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio;
    std::shared_ptr<Vault> vault = std::make_shared<Vault>("d", "Olmavanti", "http://127.0.0.1:1");
    QHttpServer relay;
    std::unique_ptr<Motore> m;
    int risposte = 0;
    std::int64_t n = 0;

    Banco() {
        r.genesi("t1", "tina@gruppo.it");
        r.ambito("t1", "web");
        r.host("t1", "h1");
        vault->credenziali = Credenziali{};
        vault->voci.reserve(kVoci);
        // One organisation key for every item, as a sync gives them.
        Sodio::contesto();
        auto chiave = std::make_shared<Segreto>(64);
        randombytes_buf(chiave->data(), chiave->size());
        for (int i = 0; i < kVoci; ++i) {
            Voce v;
            v.id = "id" + std::to_string(i);
            v.nome = "web/servizio-" + std::to_string(i) + " · chiave API";
            v.revisione = "2026-01-01T00:00:00Z";
            v.chiave = chiave;
            v.imposta("username", "utente" + std::to_string(i));
            v.imposta("password", "segreto-" + std::to_string(i));
            v.uri = "https://servizio-" + std::to_string(i) + ".example";
            v.organizzazione = "org";
            vault->voci.push_back(std::move(v));
        }
        relay.route("/v1/risposte", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest&) {
            ++risposte;
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral("{}"));
        });
        const quint16 porta = relay.listen(QHostAddress::LocalHost, 0);
        archivio = fino(ArchivioApp::apri(cartella.path()));
        m = std::make_unique<Motore>(archivio, r.pub("t1"), chiaveDi("t1"), "pc",
                                     "http://127.0.0.1:" + std::to_string(porta), Sodio::contesto(), vault);
        for (const Json& rec : r.registro()) m->_applica(rec);
    }
    // A new "richiesta" frame for an item near the end of the vault.
    std::string frame() {
        Json s = {{"host", r.pub("h1")}, {"id", "s1"}, {"pub", r.pub("sessione")}};
        Json d = Json::object();
        d["id"] = "r" + std::to_string(++n);
        d["voce"] = "web/servizio-9876 · chiave API";
        d["sessione"] = r.protocollo().busta("sessione", s, r.chiave("h1"));
        d["creata"] = adesso();
        d["campi"] = {"username", "password"};
        d["motivo"] = "deploy";
        Json f = {{"tipo", "richiesta"},
                  {"busta", r.protocollo().busta("richiesta", d, r.chiave("h1"))},
                  {"scade", adesso() + 300},
                  {"host_nome", "pc dell'agente"}};
        return f.dump();
    }
};

Banco& banco() {
    static Banco b;
    return b;
}

void DueFirme(benchmark::State& st) {
    Banco& b = banco();
    const Json f = Json::parse(b.frame());
    const Json& busta = f["busta"];
    const Bytes dati = ub64u(busta["dati"].get<std::string>());
    const Json sess = Json::parse(dati.begin(), dati.end())["sessione"];
    const Bytes m1 = _concat(Protocollo::_prefisso("richiesta"), dati);
    const Bytes m2 = _concat(Protocollo::_prefisso("sessione"), ub64u(sess["dati"].get<std::string>()));
    const Bytes k = ub64u(busta["chiave"].get<std::string>());
    const Bytes f1 = ub64u(busta["firma"].get<std::string>()), f2 = ub64u(sess["firma"].get<std::string>());
    for (auto _ : st) {
        int ok = crypto_sign_verify_detached(f1.data(), m1.data(), m1.size(), k.data()) == 0;
        ok += crypto_sign_verify_detached(f2.data(), m2.data(), m2.size(), k.data()) == 0;
        if (ok != 2) st.SkipWithError("firma non valida");
    }
}

void DalFrameAllEvento(benchmark::State& st) {
    Banco& b = banco();
    int eventi = 0;
    QObject ctx;
    QObject::connect(b.m.get(), &Motore::evento, &ctx, [&](std::shared_ptr<const Evento> e) {
        if (come<EvRichiesta>(*e)) ++eventi;
    });
    for (auto _ : st) {
        st.PauseTiming();
        const std::string testo = b.frame();
        b.m->richieste.clear();
        st.ResumeTiming();
        fino(b.m->_messaggio(Json::parse(testo)));
        // The event is delivered one loop step later.
        while (eventi == 0) QCoreApplication::processEvents();
        eventi = 0;
    }
    if (b.m->richieste.size() != 1 || b.m->richieste.begin()->second->problema)
        st.SkipWithError("richiesta non pronta");
}

// The vault lookup alone, as the request does it (with the project of the asked name).
void TrovaNelVault(benchmark::State& st) {
    Banco& b = banco();
    for (auto _ : st) benchmark::DoNotOptimize(b.vault->trova("web/servizio-9876 · chiave API", "web", false));
}

// The floor: the crypto alone, one sealed box of an answer's text and one signed envelope (no
// memory set up around them, so that what the answer spends on it counts as its own).
void SigilloEFirma(benchmark::State& st) {
    Banco& b = banco();
    const Protocollo& p = b.m->p;
    const std::string testo =
        Json{{"richiesta", "r1"}, {"campi", {{"username", "utente"}, {"password", "segreto"}}}}.dump();
    const Bytes pub = ub64u(b.r.pub("sessione"));
    Bytes sigillo(crypto_box_SEALBYTES + testo.size());
    for (auto _ : st) {
        if (crypto_box_seal(sigillo.data(), reinterpret_cast<const unsigned char*>(testo.data()), testo.size(),
                            pub.data()) != 0)
            st.SkipWithError("sigillo non riuscito");
        Json d = {{"richiesta", "r1"}, {"sigillo", b64u(sigillo)}};
        benchmark::DoNotOptimize(p.busta("risposta", d, *b.m->io));
    }
}

void DaDecidiAllaRispostaPostata(benchmark::State& st) {
    Banco& b = banco();
    const Scelta una{"una-volta", 0};
    for (auto _ : st) {
        st.PauseTiming();
        b.m->richieste.clear();
        fino(b.m->_messaggio(Json::parse(b.frame())));
        const std::string id = b.m->richieste.begin()->first;
        st.ResumeTiming();
        if (!fino(b.m->decidi(id, una))) st.SkipWithError("risposta non accettata");
    }
    if (b.risposte == 0) st.SkipWithError("nessuna risposta postata");
}

BENCHMARK(DueFirme);
BENCHMARK(DalFrameAllEvento);
BENCHMARK(TrovaNelVault);
BENCHMARK(SigilloEFirma);
BENCHMARK(DaDecidiAllaRispostaPostata);

// Prints each measured path against its floor.
class Rapporti : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) tempi[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto rapporto = [&](const char* a, const char* b) {
            if (tempi.count(a) && tempi.count(b) && tempi[b] > 0)
                std::printf("%s / %s = %.2f (%.1f us oltre)\n", a, b, tempi[a] / tempi[b],
                            (tempi[a] - tempi[b]) / 1000);
        };
        rapporto("DalFrameAllEvento", "DueFirme");
        rapporto("DaDecidiAllaRispostaPostata", "SigilloEFirma");
    }
    std::map<std::string, double> tempi;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Rapporti r;
    benchmark::RunSpecifiedBenchmarks(&r);
    return 0;
}
