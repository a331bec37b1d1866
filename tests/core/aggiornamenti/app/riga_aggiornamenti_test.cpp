// An update started from the settings' update row: found on a release server on 127.0.0.1,
// confirmed, downloaded with progress shown in the row, installed by the real Linux installer
// into a temporary installation, and the new version starts. Runs inside scripts/con-portachiavi.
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
#include "ui/riga_aggiornamenti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

bool finche(const std::function<bool()>& fatto, std::chrono::milliseconds limite = std::chrono::seconds(60)) {
    QDeadlineTimer fine(limite);
    while (!fatto() && !fine.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fatto();
}

class RigaAggiornamentiReale : public ::testing::Test {
protected:
    void SetUp() override {
        ArchivioApp::servizio = QStringLiteral("olmavanti-prova-riga-%1").arg(QCoreApplication::applicationPid());
        attendi(stato.avvia(tmp.path() + QStringLiteral("/archivio")));
        ASSERT_EQ(stato.fase, Fase::configurazione) << stato.errore.value_or(QString()).toStdString();
        stato.config()["postino"] = server.url().toStdString() + "/";
        stato.config()["chiave_rilasci"] = rilasci->pub();
        stato.cartellaTemporanea = tmp.path() + QStringLiteral("/temp");
        QDir().mkpath(stato.cartellaTemporanea);
        riga = std::make_unique<RigaAggiornamenti>(stato);
        QObject::connect(&stato, &AppStato::cambiato, [this] {
            const QString t = riga->testo();
            if (t.contains(QStringLiteral("Sto scaricando: "))) righeProgresso << t.section(QLatin1Char('\n'), 1, 1);
        });
        cartella = tmp.path() + QStringLiteral("/app/olmavanti");
        QDir().mkpath(cartella);
        scriviFile(cartella + QStringLiteral("/olmavanti"), "#!/bin/sh\necho vecchia >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        inCorso.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(inCorso.waitForStarted(5000));
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.pid = inCorso.processId();
        o.temporanea = tmp.path();
        o.attesaUscita = std::chrono::milliseconds(10);
        o.termina = [this] { ++terminazioni; };
        stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    }
    void TearDown() override {
        if (inCorso.state() != QProcess::NotRunning) {
            inCorso.kill();
            inCorso.waitForFinished(5000);
        }
    }
    // Publishes a release of the fake executable and `riempitivo` random bytes.
    void pubblica(const std::string& versione, std::int64_t creato, int riempitivo, bool improntaGiusta = true) {
        const QString s = tmp.path() + QStringLiteral("/rilascio");
        QDir(s).removeRecursively();
        QDir().mkpath(s);
        scriviFile(s + QStringLiteral("/olmavanti"), "#!/bin/sh\necho nuova >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        QFile::setPermissions(s + QStringLiteral("/olmavanti"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QByteArray dati(riempitivo, '\0');
        randombytes_buf(dati.data(), static_cast<std::size_t>(dati.size()));
        scriviFile(s + QStringLiteral("/dati.bin"), dati);
        const QString archivio = server.file(QStringLiteral("olmavanti.tar.gz"));
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), archivio, QStringLiteral("-C"), s, QStringLiteral(".")});
        ASSERT_TRUE(tar.waitForFinished(30000));
        ASSERT_EQ(tar.exitCode(), 0);
        const std::string sha = improntaGiusta ? sha256Python(archivio) : std::string(64, '0');
        Json file = Json::object();
        file[kPiattaforma] = voceFile("olmavanti.tar.gz", sha, QFileInfo(archivio).size());
        server.pubblica(firmaManifest(datiManifest(versione, creato, file), *rilasci));
    }
    // The row's button, then waiting for the check it started.
    void controlla() {
        ASSERT_EQ(riga->pulsante(), QStringLiteral("controlla"));
        riga->premi();
        EXPECT_EQ(riga->testoPulsante(), QStringLiteral("Controllo…"));
        EXPECT_FALSE(riga->pulsanteAbilitato());
        ASSERT_TRUE(finche([&] { return !riga->controllando; }));
    }

    QTemporaryDir tmp;
    ServerRilasci server;
    std::shared_ptr<const Firmatario> rilasci = chiaveNuova();
    AppStato stato;
    std::unique_ptr<RigaAggiornamenti> riga;
    QStringList righeProgresso;
    QString cartella;
    QProcess inCorso;
    int terminazioni = 0;
};

TEST_F(RigaAggiornamentiReale, DallaRigaAllaNuovaVersione) {
    qputenv("OLMAVANTI_PROVA_AVVII", QFile::encodeName(tmp.path() + QStringLiteral("/avvii.txt")));
    pubblica("0.5.0", 1000, 8 * 1024 * 1024);
    EXPECT_TRUE(riga->testo().endsWith(QStringLiteral("\nNon ho ancora controllato.")));
    controlla();
    EXPECT_TRUE(riga->testo().endsWith(QStringLiteral("\nC'è la 0.5.0. correzioni"))) << riga->testo().toStdString();
    ASSERT_EQ(riga->pulsante(), QStringLiteral("aggiorna"));
    EXPECT_EQ(riga->icona(), QStringLiteral("system_update"));

    riga->premi();
    ASSERT_EQ(riga->dialogo(), QStringLiteral("conferma"));
    EXPECT_EQ(riga->dialogoTitolo(), QStringLiteral("Aggiorno alla 0.5.0?"));
    EXPECT_TRUE(
        riga->dialogoTesto().startsWith(QStringLiteral("correzioni\n\nScarico il file (8.0 MB) e ne controllo")))
        << riga->dialogoTesto().toStdString();
    riga->rispondi(true);
    ASSERT_TRUE(finche([&] { return terminazioni == 1 || stato.erroreAggiornamenti.has_value(); }));
    ASSERT_FALSE(stato.erroreAggiornamenti) << stato.erroreAggiornamenti->toStdString();
    EXPECT_EQ(riga->dialogo(), QString());
    // The row followed the download, and the button stayed off meanwhile.
    ASSERT_GE(righeProgresso.size(), 5) << righeProgresso.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(righeProgresso.last(), QStringLiteral("Sto scaricando: 100%"));

    // This process "ends": the swap runs and the new version starts.
    inCorso.kill();
    ASSERT_TRUE(inCorso.waitForFinished(5000));
    const QString avvii = tmp.path() + QStringLiteral("/avvii.txt");
    ASSERT_TRUE(finche([&] { return QFileInfo::exists(avvii); }, std::chrono::seconds(15)));
    QThread::msleep(300);
    QFile f(avvii);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "nuova\n");
    EXPECT_TRUE(QFileInfo::exists(cartella + QStringLiteral("/dati.bin")));
}

TEST_F(RigaAggiornamentiReale, ImprontaSbagliataPortaAllaPaginaAMano) {
    pubblica("0.5.0", 1000, 64 * 1024, false);
    controlla();
    QStringList aperte;
    riga->apri = [&](QString indirizzo) -> QCoro::Task<bool> {
        aperte << indirizzo;
        co_return true;
    };
    riga->aggiornaOra();
    riga->rispondi(true);
    ASSERT_TRUE(finche([&] { return riga->dialogo() == QStringLiteral("mano"); }));
    EXPECT_EQ(riga->dialogoTitolo(), QStringLiteral("Da fare a mano"));
    EXPECT_EQ(
        riga->dialogoTesto(),
        QStringLiteral("l'impronta del file scaricato non è quella del manifest\n\nApro la pagina di download: il "
                       "file da prendere è quello della 0.5.0."));
    // The row shows the error and offers the update again.
    EXPECT_TRUE(riga->testo().endsWith(QStringLiteral("\nl'impronta del file scaricato non è quella del manifest")));
    EXPECT_TRUE(riga->pulsanteAbilitato());
    riga->rispondi(true);
    EXPECT_EQ(aperte, QStringList{server.url()});
    EXPECT_EQ(terminazioni, 0);
}

}  // namespace
