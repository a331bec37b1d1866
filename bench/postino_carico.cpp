// The relay under load, on 127.0.0.1, as a child process (any build of it: the script
// bench/postino_carico.sh runs this against today's relay and the one of an older commit):
//   - `push`: N logged-in WebSocket devices; an agent's computer posts requests at R per second
//     for S seconds; for each request, the time from the POST to the "richiesta" frame reaching
//     every device (median, p99), and the relay's CPU per request;
//   - `registro`: ledger appends one after another on a ledger of 3 entries and of 10,000:
//     appends per second and the relay's CPU per append.
// Bounded in count and time; prints one line of JSON per measure.
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/stato/registro_prova.h"

using namespace olmavanti;

namespace {

// Returns the process's total user plus system CPU time in milliseconds, which callers read twice
// and subtract. It returns 0 if the stat file cannot be opened. Worked example: with 100 clock
// ticks per second, utime 250 and stime 50 give (250 + 50) × 1000 / 100 = 3000 ms.
double cpuMs(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // Splitting at ')' skips the parenthesised command name, so the space-separated fields can be
    // counted from the state field onward.
    const QList<QByteArray> c = f.readAll().split(')').value(1).trimmed().split(' ');
    // Fields 14 and 15 (utime, stime) are the 12th and 13th after the name.
    return (c.value(11).toDouble() + c.value(12).toDouble()) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Pumps the Qt event loop in waits of at most 50 ms until the predicate holds, so replies, timers
// and WebSocket frames are delivered while waiting. The predicate is checked once more after the
// loop, and the function throws if it is still false after limiteMs.
void attendi(const std::function<bool()>& fatto, int limiteMs) {
    QElapsedTimer t;
    t.start();
    while (!fatto() && t.elapsed() < limiteMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!fatto()) throw std::runtime_error("tempo scaduto");
}

// Starts the relay as a child process with port 0 and discards its standard error. It waits up to
// 20 s for the first output line and takes the URL from that line. The destructor terminates the
// process and waits up to 5 s for it.
struct Relay {
    QProcess p;
    std::string url;
    Relay(const QString& programma, const QString& dati, QStringList extra) {
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(programma, QStringList{"--porta", "0", "--dati", dati} + extra);
        QByteArray riga;
        attendi(
            [&] {
                // Output can arrive in pieces, so it is accumulated until a whole line ending in
                // '\n' is present.
                riga += p.readAllStandardOutput();
                return riga.contains('\n');
            },
            20000);
        url = riga.mid(riga.indexOf("http://")).trimmed().toStdString();
    }
    ~Relay() {
        p.terminate();
        p.waitForFinished(5000);
    }
};

// A blocking POST that waits up to 60 s, then throws on timeout. It returns the HTTP status, or 0
// when the reply carries none, for example on a connection error.
int postJson(QNetworkAccessManager& rete, const std::string& url, const Json& corpo) {
    QNetworkRequest req(QUrl(QString::fromStdString(url)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* r = rete.post(req, QByteArray::fromStdString(corpo.dump()));
    attendi([&] { return r->isFinished(); }, 60000);
    const int stato = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r->deleteLater();
    return stato;
}

// Nearest rank on a sorted copy: the index is floor(q × size), capped at the last element. With
// 200 values, q = 0.5 picks index 100 and q = 0.99 picks index 198. An empty input gives 0.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Posts the ledger (genesis t1, scope web, host h1) to a fresh relay, connects the devices and
// waits until all are logged in. A timer then posts requests signed by h1. A request's latency is
// recorded when the last device receives its frame. alSecondo must be at least 1, because the
// timer interval divides by it.
void push(const QString& programma, int dispositivi, int alSecondo, int secondi, const QStringList& extra) {
    prova::RegistroProva r(adesso());
    r.genesi("t1", "tina@gruppo.it");
    r.ambito("t1", "web");
    r.host("t1", "h1", "tina@gruppo.it");
    QTemporaryDir dati;
    Relay relay(programma, dati.path(), QStringList{"--genesi", QString::fromStdString(r.pub("t1"))} + extra);
    QNetworkAccessManager rete;
    for (const Json& rec : r.registro())
        if (postJson(rete, relay.url + "/v1/registro", rec["busta"]) != 200) throw std::runtime_error("registro");

    // Every device logs in with the founder's key (one person, many connections).
    std::vector<std::unique_ptr<QWebSocket>> ws;
    std::map<std::string, std::pair<qint64, int>> arrivi;  // request id -> (sent ns, devices reached)
    std::vector<double> latenze;
    QElapsedTimer orologio;
    orologio.start();
    int dentro = 0;
    const std::string urlWs = "ws" + relay.url.substr(4) + "/v1/dispositivi/ws";
    for (int i = 0; i < dispositivi; ++i) {
        auto s = std::make_unique<QWebSocket>();
        QWebSocket* w = s.get();
        QObject::connect(w, &QWebSocket::textMessageReceived, w, [&, w](const QString& t) {
            const Json m = Json::parse(t.toStdString());
            const std::string tipo = m.value("tipo", "");
            // The relay's challenge carries a nonce. The reply signs
            // Protocollo::messaggioSfida(nonce) with t1's key.
            if (tipo == "sfida") {
                Json a = {
                    {"tipo", "accesso"},
                    {"pub", r.pub("t1")},
                    {"firma", b64u(r.chiave("t1").firma(Protocollo::messaggioSfida(m["nonce"].get<std::string>())))}};
                w->sendTextMessage(QString::fromStdString(a.dump()));
            } else if (tipo == "benvenuto") {
                ++dentro;
            } else if (tipo == "richiesta") {
                // The request id is inside the signed envelope, so it is read by opening the
                // envelope as type "richiesta".
                const std::string id = r.protocollo().apri(m["busta"], "richiesta")["id"].get<std::string>();
                auto& [inviata, quanti] = arrivi[id];
                // A latency is pushed exactly once per request: at the 300th frame when there are
                // 300 devices. A request that some device never receives adds no latency.
                if (++quanti == dispositivi)
                    latenze.push_back(static_cast<double>(orologio.nsecsElapsed() - inviata) / 1e6);
            }
        });
        w->open(QUrl(QString::fromStdString(urlWs)));
        ws.push_back(std::move(s));
    }
    // Sending starts only after every device has received its welcome; otherwise this throws after
    // 60 s.
    attendi([&] { return dentro == dispositivi; }, 60000);

    // The session envelope is signed by h1 once and embedded in every request.
    const Json sessione = r.protocollo().busta(
        "sessione", Json{{"host", r.pub("h1")}, {"id", "s1"}, {"pub", r.pub("sessione")}}, r.chiave("h1"));
    // For example, 10 per second for 10 s gives 100 requests, and 100 per second for 5 s gives
    // 500.
    const int quante = alSecondo * secondi;
    int risposte = 0, inviate = 0, rifiutate = 0;
    // The CPU reading is taken after the logins, so the per-request figure covers only the sending
    // phase.
    const double cpuPrima = cpuMs(relay.p.processId());
    QTimer passo;
    // The interval is an integer number of milliseconds: 1000 / 10 = 100 ms and 1000 / 100 = 10
    // ms.
    passo.setInterval(1000 / alSecondo);
    QObject::connect(&passo, &QTimer::timeout, [&] {
        if (inviate == quante) return passo.stop();
        Json d = Json::object();
        d["id"] = "r" + std::to_string(++inviate);
        d["voce"] = "web/servizio";
        d["sessione"] = sessione;
        d["creata"] = adesso();
        d["campi"] = {"password"};
        d["motivo"] = "carico";
        const Json corpo = {{"busta", r.protocollo().busta("richiesta", d, r.chiave("h1"))}};
        // The send time is stored before the POST, so a latency includes the relay's handling of
        // the HTTP request as well as the fan-out.
        arrivi[d["id"].get<std::string>()] = {orologio.nsecsElapsed(), 0};
        QNetworkRequest req(QUrl(QString::fromStdString(relay.url + "/v1/richieste")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* x = rete.post(req, QByteArray::fromStdString(corpo.dump()));
        QObject::connect(x, &QNetworkReply::finished, x, [&, x] {
            ++risposte;
            // A rejected request produces no frame, so the end condition counts it in place of a
            // delivery.
            if (x->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) ++rifiutate;
            x->deleteLater();
        });
    });
    passo.start();
    // A relay that cannot keep up is measured on what it delivered within a minute of the end.
    try {
        // On timeout the exception is swallowed, so the JSON is still printed, and
        // consegnate_a_tutti can then be lower than richieste.
        attendi(
            [&] {
                return risposte == quante &&
                       (latenze.size() + static_cast<std::size_t>(rifiutate)) >= static_cast<std::size_t>(quante);
            },
            secondi * 1000 + 60000);
    } catch (const std::exception&) {
    }
    // The CPU figure is divided by max(1, risposte) so that a run with no replies does not divide
    // by zero.
    const double cpu = cpuMs(relay.p.processId()) - cpuPrima;
    Json out = {{"misura", "push"},
                {"dispositivi", dispositivi},
                {"al_secondo", alSecondo},
                {"richieste", quante},
                {"rifiutate", rifiutate},
                {"consegnate_a_tutti", latenze.size()},
                {"mediana_ms", percentile(latenze, 0.5)},
                {"p99_ms", percentile(latenze, 0.99)},
                {"cpu_ms_per_richiesta", cpu / std::max(1, risposte)}};
    std::cout << out.dump() << std::endl;
}

// Builds base + aggiunte entries and stores the first base ones as registro.json before the relay
// starts. It then times the remaining entries posted one by one. Any status other than 200 throws.
// For example, 200 appends in 0.5 s report 400 per second.
void registro(const QString& programma, int base, int aggiunte, const QStringList& extra) {
    prova::RegistroProva r(adesso());
    r.riempi(static_cast<std::size_t>(base + aggiunte));
    QTemporaryDir dati;
    {
        // The starting ledger as the older relay keeps it; the newer one imports it.
        Json primi = Json::array();
        // The file holds whole records, while the appends below post only each record's "busta".
        for (int i = 0; i < base; ++i) primi.push_back(r.registro()[static_cast<std::size_t>(i)]);
        QFile f(dati.filePath("registro.json"));
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("registro.json");
        f.write(QByteArray::fromStdString(primi.dump()));
    }
    // The relay starts after the inner block has closed the file, so it finds the complete
    // starting ledger.
    Relay relay(programma, dati.path(), extra);
    QNetworkAccessManager rete;
    const double cpuPrima = cpuMs(relay.p.processId());
    QElapsedTimer t;
    t.start();
    // Each POST waits for its reply before the next one is sent, so the rate reflects one round
    // trip per append.
    for (int i = base; i < base + aggiunte; ++i)
        if (int s = postJson(rete, relay.url + "/v1/registro", r.registro()[static_cast<std::size_t>(i)]["busta"]);
            s != 200)
            throw std::runtime_error("aggiunta rifiutata: " + std::to_string(s));
    const double secondi = static_cast<double>(t.nsecsElapsed()) / 1e9;
    const double cpu = cpuMs(relay.p.processId()) - cpuPrima;
    Json out = {{"misura", "registro"},
                {"voci", base},
                {"aggiunte", aggiunte},
                {"al_secondo", aggiunte / secondi},
                {"cpu_ms_per_aggiunta", cpu / aggiunte}};
    std::cout << out.dump() << std::endl;
}

}  // namespace

// Takes the relay program, a mode, and extra relay options. Any mode other than "push" runs the
// ledger measure. sodium_init runs before any signing. Any exception ends the run with status 1;
// too few arguments give status 2.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3) {
        std::cerr << "uso: bench_postino_carico PROGRAMMA push|registro [opzioni del postino…]\n";
        return 2;
    }
    if (sodium_init() < 0) return 1;
    const QString programma = a[1];
    const QStringList extra = a.mid(3);
    try {
        if (a[2] == QLatin1String("push")) {
            // Runs 300 devices twice: 10 requests per second for 10 s, then 100 per second for 5
            // s.
            for (int r : {10, 100}) push(programma, 300, r, r == 10 ? 10 : 5, extra);
        } else {
            // 200 appends each, on a starting ledger of 3 entries and then of 10,000.
            registro(programma, 3, 200, extra);
            registro(programma, 10000, 200, extra);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_postino_carico: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
