// The application state with an engine: the phase, and the engine's events re-broadcast.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "app/app_stato.h"
#include "core/motore/evento.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {
namespace {

TEST(AppStatoMotore, ConGenesiProntoAncheSenzaPostinoEGliEventiArrivano) {
    QTemporaryDir cartella;
    ASSERT_TRUE(cartella.isValid());
    // A per-process service name, so this test's secrets stay apart from other runs.
    ArchivioApp::servizio = QStringLiteral("olmavanti-prova-motore-%1").arg(QCoreApplication::applicationPid());
    // A port that was free a moment ago: nothing answers there.
    QTcpServer libero;
    ASSERT_TRUE(libero.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = libero.serverPort();
    libero.close();
    {
        QFile f(cartella.filePath("config.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(Json{{"genesi", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                                               {"postino", "http://127.0.0.1:" + std::to_string(porta)}}
                                              .dump()));
    }
    const auto vecchi = tempi();
    // A 20 ms second makes the reconnection attempts come quickly; the saved copy is put back at
    // the end.
    tempi().secondo = std::chrono::milliseconds(20);

    AppStato stato;
    std::vector<std::shared_ptr<const Evento>> ricevuti;
    QObject::connect(&stato, &AppStato::evento, [&](std::shared_ptr<const Evento> e) { ricevuti.push_back(e); });
    QCoro::waitFor(stato.avvia(cartella.path()));
    EXPECT_EQ(stato.fase, Fase::pronto);
    ASSERT_TRUE(stato.motore);

    QElapsedTimer t;
    t.start();
    while (ricevuti.size() < 4 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GE(ricevuti.size(), 4u);
    // Each failed attempt: the error, then the state change; the error becomes `errore`.
    const auto* errore = come<EvErrore>(*ricevuti[0]);
    ASSERT_TRUE(errore);
    // rfind with position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(errore->messaggio.rfind("collegamento al postino: ", 0), 0u) << errore->messaggio;
    EXPECT_TRUE(come<EvStato>(*ricevuti[1]));
    EXPECT_TRUE(come<EvErrore>(*ricevuti[2]));
    ASSERT_TRUE(stato.errore);
    EXPECT_TRUE(stato.errore->startsWith("collegamento al postino: "));

    // Stops the engine before the timings are restored and before stato is destroyed.
    prove::attendi(stato.motore->ferma());
    tempi() = vecchi;
}

}  // namespace
}  // namespace olmavanti
