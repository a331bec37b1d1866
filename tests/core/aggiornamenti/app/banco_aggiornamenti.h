#pragma once
// The application state wired to a release server on 127.0.0.1 with a release key of its own,
// releases of a fake executable, and an installation folder waiting for a stand-in process.
// Runs inside scripts/con-portachiavi.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "app/app_stato.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/installa_aggiornamento.h"
#include "rilasci_prova.h"

namespace olmavanti::prova {

// Pumps the event loop until the time is up, so that timers and network replies are delivered. The
// 5 ms sleep keeps the loop from spinning.
inline void gira(std::chrono::milliseconds quanto) {
    QDeadlineTimer fine(quanto);
    while (!fine.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

class AppAggiornamenti : public ::testing::Test {
protected:
    // The service name carries the process id, so test processes running at the same time do not
    // share it.
    void SetUp() override {
        ArchivioApp::servizio = QStringLiteral("olmavanti-prova-agg-%1").arg(QCoreApplication::applicationPid());
        attendi(stato.avvia(tmp.path() + QStringLiteral("/archivio")));
        // A freshly started archive is expected to stop at the configuration phase; if it does
        // not, the startup error is shown.
        ASSERT_EQ(stato.fase, Fase::configurazione) << stato.errore.value_or(QString()).toStdString();
        // The trailing slash is part of the server address as the application stores it.
        stato.config()["postino"] = server.url().toStdString() + "/";
        stato.config()["chiave_rilasci"] = rilasci->pub();
        stato.cartellaTemporanea = tmp.path() + QStringLiteral("/temp");
        QDir().mkpath(stato.cartellaTemporanea);
        // Every cambiato signal counts as a notification. A progress value is recorded only while
        // progressoScaricamento is set, so progressi follows the download and nothing else.
        QObject::connect(&stato, &AppStato::cambiato, [this] {
            ++notifiche;
            if (stato.progressoScaricamento) progressi.push_back(*stato.progressoScaricamento);
        });
    }
    void TearDown() override {
        // The timings are global, so tests that shortened them are reset here before the next test
        // runs.
        tempiAggiornamenti() = TempiAggiornamenti{};
        if (inCorso.state() != QProcess::NotRunning) {
            inCorso.kill();
            inCorso.waitForFinished(5000);
        }
    }
    // Publishes version `versione` with a release archive made of `contenuto` (a folder).
    void pubblica(const std::string& versione, std::int64_t creato, const QString& contenuto,
                  bool improntaGiusta = true) {
        const QString archivio = server.file(QStringLiteral("olmavanti.tar.gz"));
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), archivio, QStringLiteral("-C"), contenuto, QStringLiteral(".")});
        ASSERT_TRUE(tar.waitForFinished(30000));
        ASSERT_EQ(tar.exitCode(), 0);
        // With a wrong digest, 64 zeros are published. This is still well-formed hex, so the
        // manifest is accepted and only the download check fails.
        const std::string sha = improntaGiusta ? sha256Python(archivio) : std::string(64, '0');
        Json file = Json::object();
        file[kPiattaforma] = voceFile("olmavanti.tar.gz", sha, QFileInfo(archivio).size());
        server.pubblica(firmaManifest(datiManifest(versione, creato, file), *rilasci));
    }
    // A release folder: the fake executable (optionally in a sub-folder) and `riempitivo` random bytes.
    QString rilascio(bool eseguibileInCima = true, int riempitivo = 0) {
        const QString s = tmp.path() + QStringLiteral("/rilascio");
        // Clears any earlier release, so files from a previous call do not end up in this archive.
        QDir(s).removeRecursively();
        const QString dove = eseguibileInCima ? s : s + QStringLiteral("/dentro");
        QDir().mkpath(dove);
        scriviFile(dove + QStringLiteral("/olmavanti"), "#!/bin/sh\necho nuova >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        QFile::setPermissions(dove + QStringLiteral("/olmavanti"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The marker file's first line holds the name and version. The following lines list the
        // relative paths the release puts in the folder, which here include dentro/olmavanti when
        // the executable sits in the sub-folder.
        QByteArray segno = eseguibileInCima ? "olmavanti 0.5.0\nolmavanti\n" : "olmavanti 0.5.0\ndentro/olmavanti\n";
        if (riempitivo > 0) {
            QByteArray dati(riempitivo, '\0');
            // libsodium random bytes, so the archive does not compress down to almost nothing.
            randombytes_buf(dati.data(), static_cast<std::size_t>(dati.size()));
            scriviFile(s + QStringLiteral("/dati.bin"), dati);
            segno += "dati.bin\n";
        }
        scriviFile(s + QStringLiteral("/.olmavanti-cartella"), segno);
        return s;
    }
    // An installation folder in the temporary folder, waiting for a stand-in process.
    void installazioneDiProva(const QString& cartella) {
        QDir().mkpath(cartella);
        scriviFile(cartella + QStringLiteral("/olmavanti"), "#!/bin/sh\necho vecchia >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        scriviFile(cartella + QStringLiteral("/.olmavanti-cartella"), "olmavanti 0.4.0\nolmavanti\n");
        // A 60-second sleep stands in for the running application; the installer receives its pid.
        inCorso.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(inCorso.waitForStarted(5000));
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.pid = inCorso.processId();
        o.temporanea = tmp.path();
        o.attesaUscita = std::chrono::milliseconds(10);
        // The callback counts requests to end instead of ending the test process.
        o.termina = [this] { ++terminazioni; };
        stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    }
    // Returns "" on success and the message of an ErroreAggiornamento otherwise. Any other
    // exception propagates.
    std::string installa() {
        try {
            attendi(stato.installaAggiornamento());
            return "";
        } catch (const ErroreAggiornamento& e) {
            return e.what();
        }
    }
    // A key that is absent reads as 0.
    qint64 configIntero(const char* k) { return stato.config().value(k, Json(0)).get<qint64>(); }

    QTemporaryDir tmp;
    ServerRilasci server;
    // A new release key for each test, whose public half SetUp stores as chiave_rilasci.
    std::shared_ptr<const Firmatario> rilasci = chiaveNuova();
    AppStato stato;
    int notifiche = 0;
    std::vector<double> progressi;
    QProcess inCorso;
    int terminazioni = 0;
};

}  // namespace olmavanti::prova
