// Installing an update: the Windows texts (exact), the short report, and whole installations
// on Linux in a temporary installation folder with a fake application.
#include "piattaforma/installa_aggiornamento.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace olmavanti {
namespace {

// QCoro::waitFor never returns when the task throws; this passes the exception on.
QCoro::Task<void> cattura(QCoro::Task<void> t, std::exception_ptr& e) {
    try {
        co_await std::move(t);
    } catch (...) {
        e = std::current_exception();
    }
}
void attendi(QCoro::Task<void>&& t) {
    std::exception_ptr e;
    QCoro::waitFor(cattura(std::move(t), e));
    if (e) std::rethrow_exception(e);
}

TEST(InstallaTestiWindows, ScriptDiScambio) {
    const QString cartella = QStringLiteral("C:\\Programmi\\Olmavanti");
    const QString nuova = cartella + QStringLiteral(".nuova");
    const QString prima = cartella + QStringLiteral(".prima");
    const QStringList righe = righeScriptWindows(nuova, nuova, cartella, 4242, prima);
    const QStringList attese = {
        "@echo off",
        "setlocal",
        ":attendi",
        "tasklist /FI \"PID eq 4242\" 2>nul | find \"4242\" >nul",
        "if not errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto attendi )",
        "if exist \"C:\\Programmi\\Olmavanti.prima\" rmdir /s /q \"C:\\Programmi\\Olmavanti.prima\"",
        "move \"C:\\Programmi\\Olmavanti\" \"C:\\Programmi\\Olmavanti.prima\" >nul || goto riparti",
        "move \"C:\\Programmi\\Olmavanti.nuova\" \"C:\\Programmi\\Olmavanti\" >nul || goto rimetti",
        "start \"\" \"C:\\Programmi\\Olmavanti\\olmavanti.exe\"",
        "exit /b 0",
        ":rimetti",
        "move \"C:\\Programmi\\Olmavanti.prima\" \"C:\\Programmi\\Olmavanti\" >nul",
        ":riparti",
        "start \"\" \"C:\\Programmi\\Olmavanti\\olmavanti.exe\"",
        "exit /b 1",
    };
    EXPECT_EQ(righe, attese);
    EXPECT_EQ(testoScriptWindows(righe), attese.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");

    // Only when the folder moved in is not the unpacked one is the latter removed.
    const QStringList altre = righeScriptWindows(QStringLiteral("D:\\x"), nuova, cartella, 7, prima);
    ASSERT_EQ(altre.size(), 16);
    EXPECT_EQ(altre[8], QStringLiteral("if exist \"D:\\x\" rmdir /s /q \"D:\\x\""));
    EXPECT_EQ(altre[9], attese[8]);

    EXPECT_EQ(percorsoScriptWindows(QStringLiteral("C:\\Temp"), 4242),
              QStringLiteral("C:\\Temp\\olmavanti-aggiorna-4242.cmd"));
    const Comando avvio = comandoAvvioWindows(QStringLiteral("C:\\Temp\\olmavanti-aggiorna-4242.cmd"));
    EXPECT_EQ(avvio.programma, QStringLiteral("cmd"));
    EXPECT_EQ(avvio.argomenti, QStringList({"/c", "start", "/min", "", "C:\\Temp\\olmavanti-aggiorna-4242.cmd"}));
}

TEST(InstallaTestiWindows, ScompattaConApostrofi) {
    EXPECT_EQ(letteraPowerShell(QStringLiteral("a'b''c")), QStringLiteral("'a''b''''c'"));
    const Comando c = comandoScompattaWindows(QStringLiteral("C:\\Users\\O'Brien\\Temp\\aggiornamenti\\o.zip"),
                                              QStringLiteral("C:\\App'\\Olmavanti.nuova"));
    EXPECT_EQ(c.programma, QStringLiteral("powershell"));
    EXPECT_EQ(c.argomenti, QStringList({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                        "Expand-Archive -LiteralPath 'C:\\Users\\O''Brien\\Temp\\aggiornamenti\\o.zip' "
                                        "-DestinationPath 'C:\\App''\\Olmavanti.nuova' -Force"}));
}

TEST(InstallaBreve, ErroriPoiUscitaAlPiuDuecento) {
    struct Caso {
        ProcessoFinito p;
        QString atteso;
    };
    const QString lungo(201, QLatin1Char('x'));
    const Caso casi[] = {
        {{1, "uscita", "  errore\n"}, "errore"},
        {{1, " uscita \n", " \n"}, "uscita"},
        {{1, "", ""}, ""},
        {{1, "", QString(200, QLatin1Char('y'))}, QString(200, QLatin1Char('y'))},
        {{1, "", lungo}, QString(200, QLatin1Char('x')) + QStringLiteral("…")},
    };
    for (const auto& c : casi) EXPECT_EQ(InstallazioneAggiornamento::_breve(c.p), c.atteso);
}

// A temporary installation: "<tmp>/l'app di prova/olmavanti" holding a fake executable, a
// release archive, and a process standing in for the running application.
class InstallaLinux : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path() + QStringLiteral("/l'app di prova");
        cartella = base + QStringLiteral("/olmavanti");
        registro = tmp.path() + QStringLiteral("/avvii.txt");
        qputenv("OLMAVANTI_PROVA_AVVII", QFile::encodeName(registro));
        ASSERT_TRUE(QDir().mkpath(cartella));
        eseguibile(cartella, "vecchia");
        scrivi(cartella + QStringLiteral("/dati.txt"), "vecchi");
    }
    void TearDown() override {
        if (inCorso.state() != QProcess::NotRunning) {
            inCorso.kill();
            inCorso.waitForFinished(5000);
        }
    }

    static void scrivi(const QString& percorso, const QByteArray& testo) {
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(testo);
    }
    // The fake application records which version started and from where.
    static void eseguibile(const QString& dove, const char* versione) {
        const QString p = dove + QStringLiteral("/olmavanti");
        scrivi(p, QByteArray("#!/bin/sh\necho \"") + versione + " $0\" >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // A tar.gz whose top level is the content of `sorgente`.
    QString archivio(const QString& sorgente, const QString& nome = QStringLiteral("olmavanti.tar.gz")) {
        const QString a = tmp.path() + QLatin1Char('/') + nome;
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), a, QStringLiteral("-C"), sorgente, QStringLiteral(".")});
        EXPECT_TRUE(tar.waitForFinished(20000));
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        return a;
    }
    QString rilascioNuovo() {
        const QString s = tmp.path() + QStringLiteral("/sorgente");
        QDir().mkpath(s + QStringLiteral("/lib"));
        eseguibile(s, "nuova");
        scrivi(s + QStringLiteral("/lib/libnuova.so"), "nuova");
        return archivio(s);
    }
    InstallazioneAggiornamento installazione() {
        inCorso.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        EXPECT_TRUE(inCorso.waitForStarted(5000));
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.pid = inCorso.processId();
        o.temporanea = tmp.path();
        o.attesaUscita = std::chrono::milliseconds(10);
        o.termina = [this] { ++terminazioni; };
        return InstallazioneAggiornamento(o);
    }
    void fineDelProcesso() {
        inCorso.kill();
        ASSERT_TRUE(inCorso.waitForFinished(5000));  // reaped: the pid is gone
    }
    QString avvii(std::chrono::seconds entro = std::chrono::seconds(15)) {
        QDeadlineTimer scadenza(entro);
        while (!scadenza.hasExpired()) {
            QFile f(registro);
            if (f.open(QIODevice::ReadOnly)) {
                const QString t = QString::fromUtf8(f.readAll());
                if (!t.isEmpty()) {
                    QThread::msleep(300);  // the script's last step runs after the start
                    return t;
                }
            }
            QThread::msleep(50);
        }
        return {};
    }
    static QString leggi(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;
    QString base, cartella, registro;
    QProcess inCorso;
    int terminazioni = 0;
};

TEST_F(InstallaLinux, LaNuovaVersioneParteELaVecchiaResta) {
    const QString a = rilascioNuovo();
    // Leftovers of earlier attempts: a stale unpacked folder and an old previous version.
    QDir().mkpath(cartella + QStringLiteral(".nuova"));
    scrivi(cartella + QStringLiteral(".nuova/avanzo"), "x");
    QDir().mkpath(cartella + QStringLiteral(".prima"));
    scrivi(cartella + QStringLiteral(".prima/antica"), "x");

    InstallazioneAggiornamento inst = installazione();
    EXPECT_TRUE(inst.puoInstallare());
    attendi(inst.installa(a));
    EXPECT_EQ(terminazioni, 1);
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova/avanzo")));
    EXPECT_TRUE(QFileInfo(cartella + QStringLiteral(".nuova/olmavanti")).isFile());

    // Nothing moves while the old process runs.
    QThread::msleep(1500);
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_TRUE(leggi(registro).isEmpty());

    fineDelProcesso();
    EXPECT_EQ(avvii(), QStringLiteral("nuova ") + cartella + QStringLiteral("/olmavanti\n"));
    EXPECT_EQ(leggi(cartella + QStringLiteral("/lib/libnuova.so")), QStringLiteral("nuova"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral("/dati.txt")));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));
    EXPECT_EQ(leggi(cartella + QStringLiteral(".prima/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima/antica")));
    EXPECT_TRUE(QFileInfo(cartella + QStringLiteral("/olmavanti")).isExecutable());

    // At the next start the previous version goes.
    attendi(inst.buttaVersionePrecedente());
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
    EXPECT_TRUE(QFileInfo::exists(cartella + QStringLiteral("/olmavanti")));
    attendi(inst.buttaVersionePrecedente());  // nothing left: nothing happens
}

TEST_F(InstallaLinux, UnoSpostamentoFallitoRimetteLaVecchia) {
    InstallazioneAggiornamento inst = installazione();
    attendi(inst.installa(rilascioNuovo()));
    ASSERT_EQ(terminazioni, 1);
    // The new folder vanishes before the swap: its move fails.
    ASSERT_TRUE(QDir(cartella + QStringLiteral(".nuova")).removeRecursively());
    fineDelProcesso();
    EXPECT_EQ(avvii(), QStringLiteral("vecchia ") + cartella + QStringLiteral("/olmavanti\n"));
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
}

// The running folder cannot be moved aside: the old version starts again, nothing changes.
TEST_F(InstallaLinux, SeLaVecchiaNonSiSpostaRiparte) {
    if (::geteuid() == 0) GTEST_SKIP() << "root sposta ovunque";
    InstallazioneAggiornamento inst = installazione();
    attendi(inst.installa(rilascioNuovo()));
    ASSERT_EQ(terminazioni, 1);
    ASSERT_TRUE(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    fineDelProcesso();
    const QString avviate = avvii();
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(avviate, QStringLiteral("vecchia ") + cartella + QStringLiteral("/olmavanti\n"));
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
}

TEST_F(InstallaLinux, ArchiviRifiutati) {
    auto errore = [&](const QString& a) -> std::string {
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.termina = [this] { ++terminazioni; };
        InstallazioneAggiornamento inst(o);
        try {
            attendi(inst.installa(a));
            return "";
        } catch (const ErroreInstallazione& e) {
            return e.what();
        }
    };
    // The executable in a sub-folder.
    const QString s = tmp.path() + QStringLiteral("/annidato");
    QDir().mkpath(s + QStringLiteral("/dentro"));
    eseguibile(s + QStringLiteral("/dentro"), "nuova");
    EXPECT_EQ(errore(archivio(s, QStringLiteral("annidato.tar.gz"))),
              "nell'archivio non c'è olmavanti: non lo installo");
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));

    // An executable that cannot be run would leave nothing that starts after the swap.
    const QString s2 = tmp.path() + QStringLiteral("/non-eseguibile");
    QDir().mkpath(s2);
    scrivi(s2 + QStringLiteral("/olmavanti"), "#!/bin/sh\n");
    QFile::setPermissions(s2 + QStringLiteral("/olmavanti"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(errore(archivio(s2, QStringLiteral("fermo.tar.gz"))), "nell'archivio non c'è olmavanti: non lo installo");
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));

    // Not an archive: the report of tar follows the message.
    scrivi(tmp.path() + QStringLiteral("/rotto.tar.gz"), "questo non è un archivio");
    const std::string m = errore(tmp.path() + QStringLiteral("/rotto.tar.gz"));
    EXPECT_EQ(m.rfind("non riesco a scompattare l'aggiornamento: ", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("non riesco a scompattare l'aggiornamento: ").size()) << m;
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));

    EXPECT_EQ(terminazioni, 0);
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
}

TEST_F(InstallaLinux, PuoInstallareSoloDoveSiScrive) {
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    EXPECT_TRUE(InstallazioneAggiornamento(o).puoInstallare());
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral("/.prova-aggiornamento")));
    o.cartella = tmp.path() + QStringLiteral("/non-esiste");
    EXPECT_FALSE(InstallazioneAggiornamento(o).puoInstallare());
}

TEST_F(InstallaLinux, NonPuoInstallareInUnaCartellaDiSolaLettura) {
    if (::geteuid() == 0) GTEST_SKIP() << "root scrive ovunque";
    QFile::setPermissions(cartella, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    EXPECT_FALSE(InstallazioneAggiornamento(o).puoInstallare());
    QFile::setPermissions(cartella, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
}  // namespace olmavanti
