// An update started from the settings' update row: found on a release server on 127.0.0.1,
// confirmed, downloaded with progress shown in the row, installed by the real Linux installer
// into a temporary installation, and the new version starts. Runs inside scripts/con-portachiavi.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "banco_aggiornamenti.h"
#include "ui/riga_aggiornamenti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

bool finche(const std::function<bool()>& fatto, std::chrono::milliseconds limite = std::chrono::seconds(60)) {
    QDeadlineTimer fine(limite);
    while (!fatto() && !fine.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fatto();
}

class RigaAggiornamentiReale : public AppAggiornamenti {
protected:
    void SetUp() override {
        AppAggiornamenti::SetUp();
        riga = std::make_unique<RigaAggiornamenti>(stato);
        QObject::connect(&stato, &AppStato::cambiato, [this] {
            const QString t = riga->testo();
            if (t.contains(QStringLiteral("Sto scaricando: "))) righeProgresso << t.section(QLatin1Char('\n'), 1, 1);
        });
        cartella = tmp.path() + QStringLiteral("/app/olmavanti");
        installazioneDiProva(cartella);
    }
    // Publishes a release of the fake executable and `riempitivo` random bytes.
    void pubblica(const std::string& versione, std::int64_t creato, int riempitivo, bool improntaGiusta = true) {
        AppAggiornamenti::pubblica(versione, creato, rilascio(true, riempitivo), improntaGiusta);
    }
    // The row's button, then waiting for the check it started.
    void controlla() {
        ASSERT_EQ(riga->pulsante(), QStringLiteral("controlla"));
        riga->premi();
        EXPECT_EQ(riga->testoPulsante(), QStringLiteral("Controllo…"));
        EXPECT_FALSE(riga->pulsanteAbilitato());
        ASSERT_TRUE(finche([&] { return !riga->controllando; }));
    }

    std::unique_ptr<RigaAggiornamenti> riga;
    QStringList righeProgresso;
    QString cartella;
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
