// What `chiave esegui` adds to a request. A group with the stand-in relay and vault server, a
// device in this process and a paired computer; one approval "sempre a questa sessione", then
// N runs each of:
//   chiedi   `chiave chiedi` of the same item and session: the request's own round trip
//            (process start, signing, the relay serving the deposit, opening the seal);
//   esegui   `chiave esegui --env PW=… -- /bin/true`: the same request, plus building the
//            child's environment, starting it, passing its output through the mask, waiting.
// Prints the median and the 90th percentile of both and the difference of the medians.
//   bench_chiave_esegui [N]      (run by bench/chiave_esegui.sh)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "core/motore/aiuti_richieste.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

double tempoMs(const QStringList& argomenti) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral(OLMAVANTI_DIR_BIN "/chiave"), argomenti);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("chiave non riuscito: " + p.readAllStandardError().toStdString());
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Cifre {
    double mediana, p90;
};

Cifre cifre(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)]};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    VaultVero vault(Json::parse(R"({
      "account": [{"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000}],
      "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"], "rsa": 4}],
      "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
      "voci": [{"nome": "web/stripe", "raccolte": ["web"], "password": "sk_live_banco_0123456789"}]})"));
    auto chiaveA = nuovaChiave();
    PostinoVero postino({QStringLiteral("--genesi"), QString::fromStdString(chiaveA->pub())});
    DispositivoVault A(postino.url(), vault.base(), "banco", chiaveA);
    esegui(A.motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
    esegui(A.motore->creaProgetto("web", std::nullopt));
    esegui(A.motore->avvia());
    if (!attendi([&] { return A.motore->collegato; })) return 1;
    QTemporaryDir agente;
    {
        Chiave abbina(postino.url(), agente.path(), {"abbina", "--nome", "banco", "--persona", "anna@gruppo.it"});
        if (!attendi([&] { return !A.motore->abbinamenti.empty(); })) return 1;
        esegui(A.motore->approvaAbbinamento(A.motore->abbinamenti.begin()->second));
        if (abbina.fine() != 0) return 1;
    }
    const QString sessione = agente.filePath(QStringLiteral("sessione.json"));
    const QStringList comuni = {
        "--postino", QString::fromStdString(postino.url()), "--cartella", agente.path(), "--sessione", sessione};
    const QStringList chiedi = QStringList{"chiedi", "web/stripe", "--campi", "password", "--motivo", "banco"} + comuni;
    const QStringList eseguiTrue = QStringList{"esegui", "--motivo", "banco", "--env", "PW=web/stripe#password"} +
                                   comuni + QStringList{"--", "/bin/true"};
    {
        Chiave prima(
            postino.url(), agente.path(),
            QStringList{"chiedi", "web/stripe", "--campi", "password", "--motivo", "banco", "--sessione", sessione});
        auto r = richiestaSu(*A.motore);
        if (!r) return 1;
        esegui(A.motore->decidi(r->id, {"sessione-sempre", 0}));
        if (prima.fine() != 0) return 1;
    }
    // Warm-up (page cache, relay), then alternate so that drift hits both alike.
    tempoMs(chiedi);
    tempoMs(eseguiTrue);
    std::vector<double> tChiedi, tEsegui;
    for (int i = 0; i < n; ++i) {
        tChiedi.push_back(tempoMs(chiedi));
        tEsegui.push_back(tempoMs(eseguiTrue));
    }
    const Cifre c = cifre(tChiedi), e = cifre(tEsegui);
    std::printf("%d esecuzioni ciascuna, ms (mediana / 90%%)\n", n);
    std::printf("  chiedi (la richiesta da sola)      %7.1f / %7.1f\n", c.mediana, c.p90);
    std::printf("  esegui -- /bin/true                %7.1f / %7.1f\n", e.mediana, e.p90);
    std::printf("  aggiunto da esegui (mediane)       %7.1f   (limite 50 ms: %s)\n", e.mediana - c.mediana,
                e.mediana - c.mediana <= 50.0 ? "entro" : "OLTRE");
    return e.mediana - c.mediana <= 50.0 ? 0 : 3;
}
