// The relay as a service: its storage through crashes, imports and copies, the limits of a
// public address, its configuration file, TLS, and what it refuses at start.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <csignal>

#include "archivio.h"
#include "core/motore/aiuti_motore.h"
#include "core/motore/fiducia_tls.h"
#include "core/stato/registro_prova.h"
#include "core/stato/stato.h"
#include "postino.h"
#include "tools/esegui_programma.h"

namespace olmavanti {
namespace {

using prova::attendi;
using prova::lascia;
using namespace std::chrono_literals;

const QString kPostino = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-postino");

// The relay on a folder of the test's choosing, stopped by SIGTERM or killed outright.
class Relay {
public:
    Relay(const QString& dati, QStringList opzioni = {}, std::function<void()> nelFiglio = {}) {
        _p.setProcessChannelMode(QProcess::SeparateChannels);
        _p.setChildProcessModifier([nelFiglio] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (nelFiglio) nelFiglio();
        });
        _p.start(kPostino, QStringList{"--porta", "0", "--dati", dati} + opzioni);
        if (!_p.waitForStarted(5000)) throw std::runtime_error("il postino non si avvia");
        QByteArray riga;
        attendi([&] {
            riga += _p.readAllStandardOutput();
            return riga.contains('\n') || _p.state() != QProcess::Running;
        });
        const qsizetype pos = riga.indexOf("://");
        if (pos < 0) throw std::runtime_error("il postino non parte: " + _p.readAllStandardError().toStdString());
        url = (riga.left(pos).endsWith("https") ? "https" : "http") + riga.mid(pos).trimmed().toStdString();
    }
    ~Relay() {
        _p.terminate();
        _p.waitForFinished(5000);
    }
    void uccidi() {
        ::kill(static_cast<pid_t>(_p.processId()), SIGKILL);
        _p.waitForFinished(5000);
    }
    void segnale(int s) { ::kill(static_cast<pid_t>(_p.processId()), s); }
    pid_t pid() const { return static_cast<pid_t>(_p.processId()); }
    std::string errori() { return _p.readAllStandardError().toStdString(); }
    std::string url;

private:
    QProcess _p;
};

struct Risposta {
    int stato = 0;
    QByteArray corpo;
    QByteArray riprova;
};

Risposta chiama(const std::string& url, std::optional<Json> corpo = std::nullopt,
                std::map<QByteArray, QByteArray> intestazioni = {}) {
    static QNetworkAccessManager rete;
    QNetworkRequest req(QUrl(QString::fromStdString(url)));
    for (const auto& [k, v] : intestazioni) req.setRawHeader(k, v);
    QNetworkReply* r = nullptr;
    if (corpo) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        r = rete.post(req, QByteArray::fromStdString(corpo->dump()));
    } else {
        r = rete.get(req);
    }
    attendi([&] { return r->isFinished(); });
    Risposta out{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll(),
                 r->rawHeader("Retry-After")};
    r->deleteLater();
    return out;
}

// A signed read of the ledger by `chi`'s device: its records and fingerprint.
Json leggiRegistro(prova::RegistroProva& r, const std::string& url, const std::string& chi = "t1") {
    Json voci = Json::array();
    std::int64_t da = 0;
    for (;;) {
        const std::string percorso = "/v1/registro?da=" + std::to_string(da);
        const std::int64_t ora = adesso();
        const std::string firma = r.pub(chi) + "." + std::to_string(ora) + "." +
                                  b64u(r.chiave(chi).firma(Protocollo::messaggioAuth(percorso, ora)));
        const Risposta x =
            chiama(url + percorso, std::nullopt, {{"X-Olmavanti-Firma", QByteArray::fromStdString(firma)}});
        EXPECT_EQ(x.stato, 200) << x.corpo.toStdString();
        const Json j = Json::parse(x.corpo.toStdString());
        for (const Json& v : j["voci"]) voci.push_back(v);
        if (!j["altre"].get<bool>() || j["voci"].empty()) return Json{{"voci", voci}, {"impronta", j["impronta"]}};
        da = j["voci"].back()["seq"].get<std::int64_t>();
    }
}

std::string improntaDi(const Json& voci) {
    std::vector<std::int64_t> seq;
    for (const Json& v : voci) seq.push_back(v["seq"].get<std::int64_t>());
    return improntaVista(seq);
}

void scrivi(const QString& percorso, const QByteArray& testo) {
    QFile f(percorso);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(testo);
}

// Raw HTTP on a socket: what the relay says to `testa` followed by `corpo` sent in pieces.
QByteArray grezzo(const std::string& url, const QByteArray& testa, qsizetype pezzo, qsizetype quanti) {
    const QUrl u(QString::fromStdString(url));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(u.port()));
    EXPECT_TRUE(s.waitForConnected(5000));
    s.write(testa);
    const QByteArray dati(pezzo, 'x');
    QByteArray letto;
    for (qsizetype i = 0; i < quanti && s.state() == QAbstractSocket::ConnectedState; ++i) {
        s.write(QByteArray::number(pezzo, 16) + "\r\n" + dati + "\r\n");
        s.waitForBytesWritten(1000);
        if (s.waitForReadyRead(5)) letto += s.readAll();
        if (letto.contains("\r\n\r\n")) break;
    }
    while (!letto.contains("\r\n\r\n") && s.waitForReadyRead(5000)) letto += s.readAll();
    letto += s.readAll();
    return letto;
}

TEST(PostinoServizio, UnCorpoTroppoGrandeRifiutatoPrimaDiLeggerlo) {
    QTemporaryDir dati;
    Relay relay(dati.path());
    // A length announced far beyond the limit: refused on the head alone, no body sent.
    const QByteArray annunciato =
        grezzo(relay.url,
               "POST /v1/abbinamenti HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "Content-Length: 100000000000\r\n\r\n",
               0, 0);
    EXPECT_TRUE(annunciato.startsWith("HTTP/1.1 413")) << annunciato.toStdString();
    // A body streamed in pieces with no length: refused while it arrives, long before its 64 MB.
    const QByteArray aPezzi = grezzo(relay.url,
                                     "POST /v1/abbinamenti HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n",
                                     64 * 1024, 1024);
    EXPECT_TRUE(aPezzi.startsWith("HTTP/1.1 413")) << aPezzi.left(200).toStdString();
    EXPECT_TRUE(aPezzi.contains("troppo grande")) << aPezzi.toStdString();
    // The relay goes on serving, and its health address says so.
    const Risposta salute = chiama(relay.url + "/salute");
    EXPECT_EQ(salute.stato, 200);
    EXPECT_EQ(Json::parse(salute.corpo.toStdString()), Json({{"stato", "ok"}}));
}

TEST(PostinoServizio, IlLimiteDiRichiesteDaUnFileDiConfigurazione) {
    QTemporaryDir dati;
    const QString conf = dati.filePath("postino.conf");
    // The command line overrides the file: the data folder given below wins over this one.
    scrivi(conf, "# prova\nrichieste-al-minuto = 2\n\ndati = /non/esiste/proprio\n");
    Relay relay(dati.filePath("d"), {"--configurazione", conf});
    prova::RegistroProva r(adesso());
    auto abbina = [&] {
        Json c = {{"tipo", "host"}, {"pub", r.pub("h1")}, {"nome", "pc"}};
        c["firma"] = b64u(r.chiave("h1").firma(Protocollo::messaggioAbbinamento("host", r.pub("h1"), "pc", "", "")));
        return chiama(relay.url + "/v1/abbinamenti", c);
    };
    EXPECT_EQ(abbina().stato, 200);
    EXPECT_EQ(abbina().stato, 200);
    const Risposta terza = abbina();
    EXPECT_EQ(terza.stato, 429) << terza.corpo.toStdString();
    EXPECT_GE(terza.riprova.toInt(), 1) << "Retry-After: " << terza.riprova.toStdString();

    scrivi(conf, "porta = 0\nquesto non va\n");
    const prova::Esito male = prova::eseguiProgramma(kPostino, {"--configurazione", conf, "--dati", dati.path()});
    EXPECT_EQ(male.codice, 2);
    EXPECT_NE(male.errori.find("postino.conf:2"), std::string::npos) << male.errori;
}

TEST(PostinoServizio, UccisoNelMezzoDelleAggiunteNonPerdeNullaDiConfermato) {
    QTemporaryDir dati;
    prova::RegistroProva r(adesso());
    r.riempi(400);
    std::unique_ptr<Relay> relay =
        std::make_unique<Relay>(dati.path(), QStringList{"--genesi", QString::fromStdString(r.pub("t1"))});

    // Appends one after another as fast as answers come; the relay is killed after 150. Two are
    // in flight at once, on two connections: the later one may reach the relay first and be
    // refused, as it does not follow the ledger yet; it is sent again a moment later.
    QNetworkAccessManager rete;
    std::size_t confermate = 0;
    std::size_t inviate = 0;
    bool ucciso = false;
    std::size_t rifiutate = 0;
    std::string ultimoRifiuto;
    std::function<void(std::size_t)> invia = [&](std::size_t i) {
        QNetworkRequest req(QUrl(QString::fromStdString(relay->url + "/v1/registro")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* x = rete.post(req, QByteArray::fromStdString(r.registro()[i]["busta"].dump()));
        QObject::connect(x, &QNetworkReply::finished, x, [&, x, i] {
            x->deleteLater();
            if (ucciso) return;
            if (const int stato = x->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); stato != 200) {
                ++rifiutate;
                ultimoRifiuto = "voce " + std::to_string(i) + ": " + std::to_string(stato) + " " +
                                x->errorString().toStdString() + " " + x->readAll().left(200).toStdString();
                QTimer::singleShot(5ms, [&, i] {
                    if (!ucciso) invia(i);
                });
                return;
            }
            ++confermate;
            if (confermate == 150) {
                relay->uccidi();
                ucciso = true;
                return;
            }
            if (inviate < r.registro().size()) invia(inviate++);
        });
    };
    // The kill lands while the other one is being written.
    invia(inviate++);
    invia(inviate++);
    ASSERT_TRUE(attendi([&] { return ucciso; }, 60s)) << confermate << " confermate, " << inviate << " inviate, "
                                                      << rifiutate << " rifiutate; l'ultima: " << ultimoRifiuto;

    relay = std::make_unique<Relay>(dati.path());
    const Json letto = leggiRegistro(r, relay->url);
    const Json& voci = letto["voci"];
    ASSERT_GE(voci.size(), confermate);
    ASSERT_LE(voci.size(), confermate + 1) << "at most the one in flight";
    for (std::size_t i = 0; i < voci.size(); ++i) {
        EXPECT_EQ(voci[i]["seq"], i + 1);
        EXPECT_EQ(voci[i]["busta"], r.registro()[i]["busta"]);
    }
    EXPECT_EQ(letto["impronta"], improntaDi(voci));
    // And the ledger goes on from there.
    EXPECT_EQ(chiama(relay->url + "/v1/registro", r.registro()[voci.size()]["busta"]).stato, 200);
}

TEST(PostinoServizio, UnaCartellaDiIeriImportataEUnaCopiaCheRiparte) {
    prova::RegistroProva r(adesso());
    r.riempi(30);
    QTemporaryDir vecchia;
    scrivi(vecchia.filePath("registro.json"), QByteArray::fromStdString(r.registro().dump()));
    const Json storico = Json::array({Json{{"evento", "registro"}, {"quando", 1}, {"tipo", "x"}}});
    scrivi(vecchia.filePath("storico.json"), QByteArray::fromStdString(storico.dump()));
    const Json depositi = {{"perm1", Json{{"tipo", "deposito"}}}};
    scrivi(vecchia.filePath("depositi.json"), QByteArray::fromStdString(depositi.dump()));
    std::string impronta;
    {
        Relay relay(vecchia.path());
        const Json letto = leggiRegistro(r, relay.url);
        EXPECT_EQ(letto["voci"], r.registro());
        impronta = letto["impronta"].get<std::string>();
        // The old files are kept aside, untouched, and no longer in the way.
        EXPECT_FALSE(QFile::exists(vecchia.filePath("registro.json")));
        QFile messo(vecchia.filePath("json-importati/registro.json"));
        ASSERT_TRUE(messo.open(QIODevice::ReadOnly));
        EXPECT_EQ(Json::parse(messo.readAll().toStdString()), r.registro());
        postino::Archivio archivio(vecchia.path());
        EXPECT_EQ(archivio.raccolta(postino::Raccolta::Depositi).at(0).second, depositi["perm1"]);
        EXPECT_EQ(archivio.storico(), std::vector<Json>{storico[0]});

        // A copy of the running relay; a folder holding only it is the same relay.
        const QString copia = vecchia.filePath("copia.sqlite");
        const prova::Esito e = prova::eseguiProgramma(kPostino, {"--dati", vecchia.path(), "--copia", copia});
        ASSERT_EQ(e.codice, 0) << e.errori;
        EXPECT_NE(prova::eseguiProgramma(kPostino, {"--dati", vecchia.path(), "--copia", copia}).codice, 0)
            << "an existing file is not overwritten";
        QTemporaryDir nuova;
        ASSERT_TRUE(QFile::rename(copia, nuova.filePath(postino::kFileArchivio)));
        Relay ripristinato(nuova.path());
        EXPECT_EQ(leggiRegistro(r, ripristinato.url)["impronta"], impronta);
    }
    // Started again on the imported folder: nothing is imported twice.
    Relay ancora(vecchia.path());
    EXPECT_EQ(leggiRegistro(r, ancora.url)["voci"].size(), 30u);
}

// A self-signed certificate for 127.0.0.1 made by openssl: `nome`.crt and `nome`.key in `casa`.
void certificato(const QTemporaryDir& casa, const QString& nome) {
    const prova::Esito e = prova::eseguiProgramma(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                             "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                             casa.filePath(nome + ".key"), "-out", casa.filePath(nome + ".crt")});
    ASSERT_EQ(e.codice, 0) << e.errori;
}

// Its SHA-256 as openssl prints it, the form a person copies into the configuration.
std::string improntaDelFile(const QString& crt) {
    const QList<QSslCertificate> c = QSslCertificate::fromPath(crt);
    EXPECT_EQ(c.size(), 1);
    return c.value(0).digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
}

// `chiave abbina` against the relay with OLMAVANTI_POSTINO_IMPRONTA set to `impronta`.
prova::Esito chiaveAbbina(const std::string& url, const std::string& impronta, const QString& cartella) {
    qputenv("OLMAVANTI_POSTINO_IMPRONTA", QByteArray::fromStdString(impronta));
    prova::Esito e = prova::eseguiProgramma(QStringLiteral(OLMAVANTI_DIR_BIN "/chiave"),
                                            {"abbina", "--nome", "pc di prova", "--postino",
                                             QString::fromStdString(url), "--cartella", cartella, "--attesa", "1"},
                                            {}, 30000);
    qunsetenv("OLMAVANTI_POSTINO_IMPRONTA");
    return e;
}

// The peer certificate a new TLS connection to the relay is shown.
std::string improntaServita(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    QSslSocket s;
    QObject::connect(&s, &QSslSocket::sslErrors, &s, [&s] { s.ignoreSslErrors(); });
    s.connectToHostEncrypted(u.host(), static_cast<quint16>(u.port()));
    if (!attendi([&] { return s.isEncrypted() || s.state() == QAbstractSocket::UnconnectedState; }, 10s)) return {};
    return s.peerCertificate().digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
}

TEST(PostinoServizio, HttpsEWssConIlCertificatoFissatoERinnovato) {
    QTemporaryDir casa;
    certificato(casa, "a");
    certificato(casa, "b");
    const std::string pinA = improntaDelFile(casa.filePath("a.crt"));
    const std::string pinB = improntaDelFile(casa.filePath("b.crt"));
    const QString crt = casa.filePath("servito.crt");
    const QString key = casa.filePath("servito.key");
    ASSERT_TRUE(QFile::copy(casa.filePath("a.crt"), crt) && QFile::copy(casa.filePath("a.key"), key));
    const std::shared_ptr<const Firmatario> chiaveA = prova::nuovaChiave();
    Relay relay(casa.filePath("d"), {"--genesi", QString::fromStdString(chiaveA->pub()), "--certificato", crt,
                                     "--chiave-certificato", key});
    ASSERT_EQ(relay.url.rfind("https://127.0.0.1:", 0), 0u) << relay.url;
    const std::string messaggio = "il certificato del postino non è quello fissato nella configurazione";

    // The device pinned to this certificate founds the group over HTTPS and logs in over WSS.
    prova::Dispositivo A(relay.url, std::nullopt, chiaveA, "portatile di Anna");
    A.motore->improntaPostino = leggiImpronta(pinA);
    prova::esegui(A.motore->creaGruppo("Anna", "anna@gruppo.it", "Anna"));
    prova::esegui(A.motore->avvia());
    ASSERT_TRUE(attendi([&] { return A.motore->collegato; }, 20s));

    // Pinned to another certificate, or to none (the authorities do not know this one): refused.
    prova::Dispositivo B(relay.url, std::nullopt, nullptr, "intruso");
    B.motore->improntaPostino = leggiImpronta(pinB);
    std::string e = prova::errore(B.motore->chiediIngresso(std::nullopt));
    EXPECT_NE(e.find(messaggio), std::string::npos) << e;
    EXPECT_NE(e.find(pinA), std::string::npos) << "names what it was shown: " << e;
    B.motore->improntaPostino.reset();
    e = prova::errore(B.motore->chiediIngresso(std::nullopt));
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find(messaggio), std::string::npos) << e;
    {
        QWebSocket ws;
        applicaFiduciaWs(&ws, std::optional<QByteArray>(leggiImpronta(pinB)));
        ws.open(QUrl(QString::fromStdString("wss" + relay.url.substr(5) + "/v1/dispositivi/ws")));
        bool aperta = false;
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [&] { aperta = true; });
        attendi([&] { return ws.property("erroreFiducia").isValid() || aperta; }, 10s);
        lascia(200ms);
        EXPECT_FALSE(aperta) << "nothing is read from a relay that is not the pinned one";
        EXPECT_NE(ws.property("erroreFiducia").toString().toStdString().find(messaggio), std::string::npos);
    }

    // chiave likewise, from its environment.
    QTemporaryDir agente;
    prova::Esito c = chiaveAbbina(relay.url, pinB, agente.path());
    EXPECT_NE(c.errori.find(messaggio), std::string::npos) << c.errori;
    EXPECT_EQ(c.uscita.find("codice:"), std::string::npos);
    c = chiaveAbbina(relay.url, pinA, agente.path());
    EXPECT_NE(c.uscita.find("codice:"), std::string::npos) << c.uscita << c.errori;
    ASSERT_TRUE(attendi([&] { return A.motore->abbinamenti.size() == 1; }));

    // A renewed certificate read on SIGHUP: new connections are shown it, the open one goes on.
    ASSERT_TRUE(QFile::remove(crt) && QFile::remove(key));
    ASSERT_TRUE(QFile::copy(casa.filePath("b.crt"), crt) && QFile::copy(casa.filePath("b.key"), key));
    relay.segnale(SIGHUP);
    EXPECT_TRUE(attendi([&] { return improntaServita(relay.url) == pinB; }, 10s));
    QTemporaryDir altro;
    c = chiaveAbbina(relay.url, pinA, altro.path());
    EXPECT_NE(c.errori.find(messaggio), std::string::npos) << c.errori;
    c = chiaveAbbina(relay.url, pinB, altro.path());
    EXPECT_NE(c.uscita.find("codice:"), std::string::npos) << c.uscita << c.errori;
    // Pushed on the connection opened before the renewal: a new one would fail A's pin.
    EXPECT_TRUE(attendi([&] { return A.motore->abbinamenti.size() == 2; }));
    EXPECT_TRUE(A.motore->collegato);
}

// The reverse-proxy recipe of the relay's README, as written there, with nginx doing TLS on
// 127.0.0.1 in front of a relay in clear text: the device founds, logs in over WSS and gets pushes.
TEST(PostinoServizio, LaRicettaNginxDelLeggimi) {
    const QString nginx = QStringLiteral("/usr/sbin/nginx");
    ASSERT_TRUE(QFile::exists(nginx)) << "nginx-light (scripts/dipendenze)";
    QFile leggimi(QStringLiteral(OLMAVANTI_DIR_PROVE "/../tools/postino/README.md"));
    ASSERT_TRUE(leggimi.open(QIODevice::ReadOnly));
    const QString testo = QString::fromUtf8(leggimi.readAll());
    const qsizetype inizio = testo.indexOf(QLatin1String("server {"));
    const qsizetype fine = testo.indexOf(QLatin1String("\n}\n"), inizio);
    ASSERT_TRUE(inizio > 0 && fine > inizio);
    QString ricetta = testo.mid(inizio, fine + 2 - inizio);

    QTemporaryDir casa;
    certificato(casa, "a");
    const std::string pin = improntaDelFile(casa.filePath("a.crt"));
    const std::shared_ptr<const Firmatario> chiaveA = prova::nuovaChiave();
    Relay relay(casa.filePath("d"), {"--genesi", QString::fromStdString(chiaveA->pub())});
    const QString portaRelay = QString::number(QUrl(QString::fromStdString(relay.url)).port());
    quint16 porta = 0;
    {
        QTcpServer libera;
        ASSERT_TRUE(libera.listen(QHostAddress::LocalHost, 0));
        porta = libera.serverPort();
    }
    const QString dir = casa.path();
    ricetta.replace(QLatin1String("listen 443 ssl;"), "listen 127.0.0.1:" + QString::number(porta) + " ssl;");
    ricetta.replace(QRegularExpression(QStringLiteral("ssl_certificate +\\S+;")),
                    "ssl_certificate " + casa.filePath("a.crt") + ";");
    ricetta.replace(QRegularExpression(QStringLiteral("ssl_certificate_key +\\S+;")),
                    "ssl_certificate_key " + casa.filePath("a.key") + ";");
    ricetta.replace(QLatin1String("127.0.0.1:47017"), "127.0.0.1:" + portaRelay);
    scrivi(casa.filePath("nginx.conf"), ("pid " + dir +
                                         "/nginx.pid;\nerror_log stderr;\nevents {}\nhttp {\naccess_log off;\n"
                                         "client_body_temp_path " +
                                         dir + "/corpi;\nproxy_temp_path " + dir + "/proxy;\n" + ricetta + "\n}\n")
                                            .toUtf8());
    // One process, no workers: ending it by its id ends nginx whole, whatever the test's outcome.
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    proxy.start(
        nginx, {"-p", dir, "-e", "stderr", "-c", casa.filePath("nginx.conf"), "-g", "daemon off; master_process off;"});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    const std::string url = "https://127.0.0.1:" + std::to_string(porta);
    ASSERT_TRUE(attendi([&] { return improntaServita(url) == pin; }, 10s)) << "nginx does not answer";

    prova::Dispositivo A(url, std::nullopt, chiaveA, "portatile di Anna");
    A.motore->improntaPostino = leggiImpronta(pin);
    prova::esegui(A.motore->creaGruppo("Anna", "anna@gruppo.it", "Anna"));
    prova::esegui(A.motore->avvia());
    ASSERT_TRUE(attendi([&] { return A.motore->collegato; }, 20s));
    QTemporaryDir agente;
    const prova::Esito c = chiaveAbbina(url, pin, agente.path());
    EXPECT_NE(c.uscita.find("codice:"), std::string::npos) << c.uscita << c.errori;
    EXPECT_TRUE(attendi([&] { return A.motore->abbinamenti.size() == 1; })) << "no push through the proxy";
    proxy.terminate();
    proxy.waitForFinished(5000);
}

// What the relay refuses at start, each with a message that says what to do.
TEST(PostinoServizio, RifiutiAllAvvioConUnMessaggioChiaro) {
    QTemporaryDir casa;
    auto certificato = [&](const QString& nome) {
        const prova::Esito e = prova::eseguiProgramma(
            "/usr/bin/openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
             "/CN=127.0.0.1", "-keyout", casa.filePath(nome + ".key"), "-out", casa.filePath(nome + ".crt")});
        ASSERT_EQ(e.codice, 0) << e.errori;
    };
    certificato("a");
    certificato("b");
    const QString aperta = casa.filePath("aperta");
    QDir().mkpath(aperta);
    ::chmod(aperta.toLocal8Bit().constData(), 0777);
    const QString rotta = casa.filePath("rotta");
    QDir().mkpath(rotta);
    scrivi(rotta + "/postino.sqlite", QByteArray(8192, '\x5a'));

    struct Caso {
        const char* nome;
        QStringList opzioni;
        std::string messaggio;
    };
    const std::vector<Caso> casi = {
        {"certificato e chiave di coppie diverse",
         {"--dati", casa.filePath("d1"), "--certificato", casa.filePath("a.crt"), "--chiave-certificato",
          casa.filePath("b.key")},
         "non corrisponde alla chiave"},
        {"cartella scrivibile da tutti", {"--dati", aperta}, "scrivibile da altri utenti"},
        {"archivio danneggiato", {"--dati", rotta}, "danneggiato"},
        {"in chiaro su un indirizzo pubblico",
         {"--dati", casa.filePath("d2"), "--indirizzo", "0.0.0.0"},
         "HTTP in chiaro solo su 127.0.0.1"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const prova::Esito e = prova::eseguiProgramma(kPostino, c.opzioni + QStringList{"--porta", "0"}, {}, 20000);
        EXPECT_EQ(e.codice, 1);
        EXPECT_NE(e.errori.find(c.messaggio), std::string::npos) << e.errori;
    }
    EXPECT_EQ(QFile(rotta + "/postino.sqlite").size(), 8192) << "a damaged database is left as it was";
}

TEST(PostinoServizio, UnArchivioBloccatoRifiutaSenzaPerdereNulla) {
    QTemporaryDir dati;
    prova::RegistroProva r(adesso());
    r.riempi(60);
    const QStringList genesi{"--genesi", QString::fromStdString(r.pub("t1"))};
    std::size_t accettate = 0;
    {
        Relay relay(dati.path(), genesi);
        for (; accettate < 10; ++accettate)
            ASSERT_EQ(chiama(relay.url + "/v1/registro", r.registro()[accettate]["busta"]).stato, 200);
    }
    {
        // Without the limit: what was accepted is there, nothing more, and the ledger goes on.
        Relay relay(dati.path());
        const Json letto = leggiRegistro(r, relay.url);
        EXPECT_EQ(letto["voci"].size(), accettate);
        EXPECT_EQ(chiama(relay.url + "/v1/registro", r.registro()[accettate]["busta"]).stato, 200);
    }
    {
        // Another process holds the write lock: the relay answers 503 and keeps nothing.
        Relay relay(dati.path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dati.path() + "/postino.sqlite").toLocal8Bit().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const Risposta x = chiama(relay.url + "/v1/registro", r.registro()[accettate + 1]["busta"]);
        EXPECT_EQ(x.stato, 503) << x.corpo.toStdString();
        EXPECT_NE(x.corpo.indexOf("bloccato"), -1) << x.corpo.toStdString();
        EXPECT_EQ(chiama(relay.url + "/salute").stato, 503);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(chiama(relay.url + "/salute").stato, 200);
        EXPECT_EQ(chiama(relay.url + "/v1/registro", r.registro()[accettate + 1]["busta"]).stato, 200);
        EXPECT_EQ(leggiRegistro(r, relay.url)["voci"].size(), accettate + 2);
    }
}

// A write refused by the system when it reaches the disk, at the commit: the relay's files may
// not grow past their size (a soft file-size limit on the relay's process, raised again later).
TEST(PostinoServizio, UnaScritturaCheFallisceSulDiscoNonLasciaTracce) {
    // The genesis itself, or an entry of a ledger under way.
    for (const std::size_t prime : {std::size_t{0}, std::size_t{10}}) {
        SCOPED_TRACE(prime);
        QTemporaryDir dati;
        prova::RegistroProva r(adesso());
        r.riempi(prime + 5);
        auto relay = std::make_unique<Relay>(dati.path(), QStringList{"--genesi", QString::fromStdString(r.pub("t1"))});
        auto aggiungi = [&](std::size_t i) { return chiama(relay->url + "/v1/registro", r.registro()[i]["busta"]); };
        std::size_t i = 0;
        for (; i < prime; ++i) ASSERT_EQ(aggiungi(i).stato, 200);
        auto limite = [&](rlim_t quanto) {
            rlimit l{};
            ASSERT_EQ(::prlimit(relay->pid(), RLIMIT_FSIZE, nullptr, &l), 0);
            l.rlim_cur = quanto;
            ASSERT_EQ(::prlimit(relay->pid(), RLIMIT_FSIZE, &l, nullptr), 0);
        };
        const auto dimensione = [&](const char* nome) { return QFileInfo(dati.filePath(nome)).size(); };
        limite(static_cast<rlim_t>(std::max(dimensione("postino.sqlite"), dimensione("postino.sqlite-wal"))));
        // The entry that does not fit, again, and the next one: all refused, none kept.
        for (const std::size_t j : {i, i, i + 1, i}) {
            SCOPED_TRACE(j);
            const Risposta y = aggiungi(j);
            EXPECT_EQ(y.stato, 503) << y.corpo.toStdString();
            EXPECT_NE(y.corpo.indexOf("nulla è stato registrato"), -1) << y.corpo.toStdString();
        }
        if (prime > 0) {
            EXPECT_EQ(leggiRegistro(r, relay->url)["voci"].size(), i);
        }

        limite(RLIM_INFINITY);
        const Risposta dopo = aggiungi(i);
        ASSERT_EQ(dopo.stato, 200) << dopo.corpo.toStdString();
        EXPECT_EQ(Json::parse(dopo.corpo.toStdString())["seq"], i + 1);
        ASSERT_EQ(aggiungi(i + 1).stato, 200);
        // What is on disk after a restart is the same ledger, without a gap.
        relay = std::make_unique<Relay>(dati.path());
        const Json letto = leggiRegistro(r, relay->url);
        ASSERT_EQ(letto["voci"].size(), i + 2);
        for (std::size_t k = 0; k < i + 2; ++k) {
            EXPECT_EQ(letto["voci"][k]["seq"], k + 1);
            EXPECT_EQ(letto["voci"][k]["busta"], r.registro()[k]["busta"]);
        }
        EXPECT_EQ(letto["impronta"], improntaDi(letto["voci"]));
    }
}

// The connection the relay opens inside this process, caught as SQLite hands it out, so that the
// test can give it a page limit: writes beyond it fail with SQLITE_FULL, as on a full disk.
sqlite3* gConnessione = nullptr;
int prendiConnessione(sqlite3* db, char**, const sqlite3_api_routines*) {
    gConnessione = db;
    return SQLITE_OK;
}

std::int64_t pragma(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::int64_t v = -1;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

// The relay inside this process, with the database connection it opened.
struct RelayInterno {
    explicit RelayInterno(const QString& dati, const std::string& genesi) : relay(opzioni(dati, genesi)) {
        gConnessione = nullptr;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&prendiConnessione));
        const quint16 porta = relay.avvia();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&prendiConnessione));
        db = gConnessione;
        url = "http://127.0.0.1:" + std::to_string(porta);
    }
    static postino::Opzioni opzioni(const QString& dati, const std::string& genesi) {
        postino::Opzioni o;
        o.porta = 0;
        o.dati = dati;
        o.genesi = genesi;
        return o;
    }
    postino::Postino relay;
    sqlite3* db = nullptr;
    std::string url;
};

TEST(PostinoServizio, UnDiscoPienoRifiutaOgniAggiuntaFincheNonCeSpazio) {
    QTemporaryDir dati;
    prova::RegistroProva r(adesso());
    r.riempi(80);
    RelayInterno interno(dati.path(), r.pub("t1"));
    ASSERT_NE(interno.db, nullptr);
    sqlite3* const gConnessione = interno.db;
    const std::string url = interno.url;
    auto aggiungi = [&](std::size_t i) { return chiama(url + "/v1/registro", r.registro()[i]["busta"]); };

    std::size_t i = 0;
    for (; i < 10; ++i) ASSERT_EQ(aggiungi(i).stato, 200);
    // No room beyond the pages the database has now: the first append that needs one fails.
    pragma(gConnessione, "PRAGMA max_page_count = " + std::to_string(pragma(gConnessione, "PRAGMA page_count")));
    Risposta x;
    for (; i < r.registro().size(); ++i) {
        x = aggiungi(i);
        if (x.stato != 200) break;
    }
    ASSERT_LT(i, r.registro().size()) << "the page limit never bit";
    EXPECT_EQ(x.stato, 503) << x.corpo.toStdString();
    EXPECT_NE(x.corpo.indexOf("disco pieno"), -1) << x.corpo.toStdString();
    // Every later append is refused the same way while the disk stays full, the same entry
    // again or the next one, and nothing of them is served.
    for (const std::size_t j : {i, i, i + 1, i}) {
        SCOPED_TRACE(j);
        const Risposta y = aggiungi(j);
        EXPECT_EQ(y.stato, 503) << y.corpo.toStdString();
    }
    EXPECT_EQ(leggiRegistro(r, url)["voci"].size(), i);

    // Room again: the entry goes in with the next seq, and the ledger goes on.
    pragma(gConnessione, "PRAGMA max_page_count = 1000000");
    const Risposta dopo = aggiungi(i);
    ASSERT_EQ(dopo.stato, 200) << dopo.corpo.toStdString();
    EXPECT_EQ(Json::parse(dopo.corpo.toStdString())["seq"], i + 1);
    ASSERT_EQ(aggiungi(i + 1).stato, 200);
    const Json letto = leggiRegistro(r, url);
    ASSERT_EQ(letto["voci"].size(), i + 2);
    for (std::size_t k = 0; k < i + 2; ++k) {
        EXPECT_EQ(letto["voci"][k]["seq"], k + 1);
        EXPECT_EQ(letto["voci"][k]["busta"], r.registro()[k]["busta"]);
    }
    EXPECT_EQ(letto["impronta"], improntaDi(letto["voci"]));
}

}  // namespace
}  // namespace olmavanti
