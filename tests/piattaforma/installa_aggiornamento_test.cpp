// Installing an update: the Windows texts (exact), the short report, and whole installations
// on Linux in a temporary installation folder with a fake application.
#include "piattaforma/installa_aggiornamento.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace olmavanti {
namespace {

// QCoro::waitFor never returns when the task throws; this passes the exception on.
QCoro::Task<void> cattura(QCoro::Task<void> t, std::exception_ptr& e) {
    // The exception is stored in `e`, which lives in attendi's frame; that frame outlives this
    // coroutine because QCoro::waitFor blocks until the task has finished.
    try {
        co_await std::move(t);
    } catch (...) {
        e = std::current_exception();
    }
}
// Runs the task to the end on the calling thread, then rethrows whatever cattura caught. Tests can
// therefore catch ErroreInstallazione with an ordinary try/catch. The caller's task is moved from.
void attendi(QCoro::Task<void>&& t) {
    std::exception_ptr e;
    QCoro::waitFor(cattura(std::move(t), e));
    if (e) std::rethrow_exception(e);
}

TEST(InstallaTestiWindows, ScriptDiScambio) {
    const QString cartella = QStringLiteral("C:\\Programmi\\Olmavanti");
    const QString nuova = cartella + QStringLiteral(".nuova");
    const QString prima = cartella + QStringLiteral(".prima");
    // The first two arguments are equal here, so the expected script has 15 lines. The script
    // loops while tasklist still finds pid 4242, pausing with two pings between checks. It then
    // moves the installed folder to ".prima" and moves ".nuova" in. A failed first move jumps to
    // :riparti and starts the old program; a failed second move jumps to :rimetti, which puts
    // ".prima" back first. The exit code is 0 only on the path that reaches the first start.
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
    // The exact bytes are the lines joined by "\r\n", with one more "\r\n" after the last line,
    // encoded as UTF-8.
    EXPECT_EQ(testoScriptWindows(righe), attese.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");

    // Only when the folder moved in is not the unpacked one is the latter removed.
    const QStringList altre = righeScriptWindows(QStringLiteral("D:\\x"), nuova, cartella, 7, prima);
    ASSERT_EQ(altre.size(), 16);
    EXPECT_EQ(altre[8], QStringLiteral("if exist \"D:\\x\" rmdir /s /q \"D:\\x\""));
    EXPECT_EQ(altre[9], attese[8]);

    // The script name is the given folder, a backslash, then "olmavanti-aggiorna-" followed by the
    // pid and ".cmd".
    EXPECT_EQ(percorsoScriptWindows(QStringLiteral("C:\\Temp"), 4242),
              QStringLiteral("C:\\Temp\\olmavanti-aggiorna-4242.cmd"));
    // The empty argument is the window title that start takes from its first quoted argument.
    // Without it, the quoted script path would be read as the title.
    const Comando avvio = comandoAvvioWindows(QStringLiteral("C:\\Temp\\olmavanti-aggiorna-4242.cmd"));
    EXPECT_EQ(avvio.programma, QStringLiteral("cmd"));
    EXPECT_EQ(avvio.argomenti, QStringList({"/c", "start", "/min", "", "C:\\Temp\\olmavanti-aggiorna-4242.cmd"}));
}

TEST(InstallaTestiWindows, ScompattaConApostrofi) {
    // Each apostrophe is doubled and the whole text is wrapped in single quotes. "a'b''c" has
    // three apostrophes, so it becomes 'a''b''''c'.
    EXPECT_EQ(letteraPowerShell(QStringLiteral("a'b''c")), QStringLiteral("'a''b''''c'"));
    // Both paths carry apostrophes, so both must be doubled inside the single -Command string.
    // -LiteralPath also stops PowerShell from reading wildcard characters in the archive path.
    const Comando c = comandoScompattaWindows(QStringLiteral("C:\\Users\\O'Brien\\Temp\\aggiornamenti\\o.zip"),
                                              QStringLiteral("C:\\App'\\Olmavanti.nuova"));
    EXPECT_EQ(c.programma, QStringLiteral("powershell"));
    EXPECT_EQ(c.argomenti, QStringList({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                        "Expand-Archive -LiteralPath 'C:\\Users\\O''Brien\\Temp\\aggiornamenti\\o.zip' "
                                        "-DestinationPath 'C:\\App''\\Olmavanti.nuova' -Force"}));
}

// The trimmed third field of ProcessoFinito is preferred. Only when it is blank does the trimmed
// second field count. Text of up to 200 characters is kept whole; longer text is cut to 200 and
// "…" is appended.
TEST(InstallaBreve, ErroriPoiUscitaAlPiuDuecento) {
    struct Caso {
        ProcessoFinito p;
        QString atteso;
    };
    // One character over the limit, so the fifth case shows the cut.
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
    // The path contains an apostrophe and spaces, so any unquoted use of it in the swap would
    // break. SetUp is also called again inside a loop by UnaCartellaNonSoloSuaNonSiSostituisce.
    // mkpath and truncating writes make a repeated call rebuild the same state.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path() + QStringLiteral("/l'app di prova");
        cartella = base + QStringLiteral("/olmavanti");
        registro = tmp.path() + QStringLiteral("/avvii.txt");
        qputenv("OLMAVANTI_PROVA_AVVII", QFile::encodeName(registro));
        ASSERT_TRUE(QDir().mkpath(cartella));
        eseguibile(cartella, "vecchia");
        scrivi(cartella + QStringLiteral("/dati.txt"), "vecchi");
        // The marker's first line is the version, and the other lines name exactly the two files
        // in the folder. Any entry it does not list makes the folder count as not the program's
        // own.
        scrivi(cartella + QStringLiteral("/.olmavanti-cartella"), "olmavanti 0.4.0\nolmavanti\ndati.txt\n");
    }
    void TearDown() override {
        if (inCorso.state() != QProcess::NotRunning) {
            inCorso.kill();
            inCorso.waitForFinished(5000);
        }
    }

    // An ASSERT inside a void helper only returns from the helper, so a failed open still lets the
    // calling test go on. Truncate makes a shorter rewrite leave no tail of the old text.
    static void scrivi(const QString& percorso, const QByteArray& testo) {
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(testo);
    }
    // The fake application records which version started and from where.
    static void eseguibile(const QString& dove, const char* versione) {
        const QString p = dove + QStringLiteral("/olmavanti");
        // $0 is the path the script was invoked by, so each log line tells which version started
        // and from which folder. Lines are appended, so a second start would show as a second
        // line.
        scrivi(p, QByteArray("#!/bin/sh\necho \"") + versione + " $0\" >> \"$OLMAVANTI_PROVA_AVVII\"\n");
        QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // A tar.gz whose top level is the content of `sorgente`.
    QString archivio(const QString& sorgente, const QString& nome = QStringLiteral("olmavanti.tar.gz")) {
        // "-C sorgente ." stores the folder's content under "./" names. The folder itself does not
        // appear as the archive's top level. EXPECT rather than ASSERT keeps the path returned
        // even when tar fails.
        const QString a = tmp.path() + QLatin1Char('/') + nome;
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), a, QStringLiteral("-C"), sorgente, QStringLiteral(".")});
        EXPECT_TRUE(tar.waitForFinished(20000));
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        return a;
    }
    // A release as it is made: one folder at the top holding the program and its marker.
    QString rilascioNuovo(const QByteArray& segno = "olmavanti 0.5.0\nlib/libnuova.so\nolmavanti\n") {
        // The default marker lists exactly the two files written below. An empty `segno` writes no
        // marker at all. The "sorgente" folder is reused between calls, while each archive gets a
        // fresh name: nuova-1, nuova-2 and so on.
        const QString s = tmp.path() + QStringLiteral("/sorgente");
        const QString dentro = s + QStringLiteral("/olmavanti");
        QDir().mkpath(dentro + QStringLiteral("/lib"));
        eseguibile(dentro, "nuova");
        scrivi(dentro + QStringLiteral("/lib/libnuova.so"), "nuova");
        if (!segno.isEmpty()) scrivi(dentro + QStringLiteral("/.olmavanti-cartella"), segno);
        return archivio(s, QStringLiteral("nuova-%1.tar.gz").arg(++archivi));
    }
    InstallazioneAggiornamento installazione() {
        // "sleep 60" stands in for the running application, and its pid is the one the swap waits
        // for. termina only counts calls, so the test process is never asked to quit.
        inCorso.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        EXPECT_TRUE(inCorso.waitForStarted(5000));
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.pid = inCorso.processId();
        o.temporanea = tmp.path();
        // The wait for the old process to exit is cut to 10 ms.
        o.attesaUscita = std::chrono::milliseconds(10);
        o.termina = [this] { ++terminazioni; };
        return InstallazioneAggiornamento(o);
    }
    void fineDelProcesso() {
        inCorso.kill();
        ASSERT_TRUE(inCorso.waitForFinished(5000));  // reaped: the pid is gone
    }
    QString avvii(std::chrono::seconds entro = std::chrono::seconds(15)) {
        // Polls every 50 ms for up to `entro`. On timeout it returns an empty string, so the
        // caller's EXPECT_EQ fails instead of hanging.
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
        // A missing file and an empty one both give an empty string. Tests use QFileInfo::exists
        // where the difference matters.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Declared first, so it is destroyed last: inCorso is destroyed before the temporary folder is
    // removed.
    QTemporaryDir tmp;
    QString base, cartella, registro;
    QProcess inCorso;
    int terminazioni = 0;
    int archivi = 0;
};

TEST_F(InstallaLinux, LaNuovaVersioneParteELaVecchiaResta) {
    // The archive is built before the leftovers are created. ".prima" here carries a marker, so it
    // counts as a previous version and may be replaced.
    const QString a = rilascioNuovo();
    // Leftovers of earlier attempts: a stale unpacked folder and an old previous version.
    QDir().mkpath(cartella + QStringLiteral(".nuova"));
    scrivi(cartella + QStringLiteral(".nuova/avanzo"), "x");
    QDir().mkpath(cartella + QStringLiteral(".prima"));
    scrivi(cartella + QStringLiteral(".prima/antica"), "x");
    scrivi(cartella + QStringLiteral(".prima/.olmavanti-cartella"), "olmavanti 0.3.0\nantica\n");

    InstallazioneAggiornamento inst = installazione();
    EXPECT_TRUE(inst.puoInstallare());
    attendi(inst.installa(a));
    // installa called termina exactly once, and that happens before the old process has ended.
    EXPECT_EQ(terminazioni, 1);
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova/avanzo")));
    // The release's top-level "olmavanti" folder is kept inside ".nuova"; the stale "avanzo" is
    // gone.
    EXPECT_TRUE(QFileInfo(cartella + QStringLiteral(".nuova/olmavanti/olmavanti")).isFile());

    // Nothing moves while the old process runs.
    QThread::msleep(1500);
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_TRUE(leggi(registro).isEmpty());

    fineDelProcesso();
    // Only after the old pid is gone does the new version start, from the installed folder's path.
    // The old data then lives only in ".prima", and the older "antica" is gone.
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
    ASSERT_TRUE(QDir(cartella + QStringLiteral(".nuova/olmavanti")).removeRecursively());
    fineDelProcesso();
    EXPECT_EQ(avvii(), QStringLiteral("vecchia ") + cartella + QStringLiteral("/olmavanti\n"));
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
}

// The running folder cannot be moved aside: the old version starts again, nothing changes.
TEST_F(InstallaLinux, SeLaVecchiaNonSiSpostaRiparte) {
    // Root ignores directory permissions, so the failing move could not be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "root sposta ovunque";
    InstallazioneAggiornamento inst = installazione();
    attendi(inst.installa(rilascioNuovo()));
    ASSERT_EQ(terminazioni, 1);
    // Without write permission on the parent folder, entries in it cannot be renamed, so moving
    // the installation to ".prima" fails.
    ASSERT_TRUE(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    fineDelProcesso();
    const QString avviate = avvii();
    // Restored before any expectation runs, so QTemporaryDir can still delete the tree whatever
    // the outcome.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(avviate, QStringLiteral("vecchia ") + cartella + QStringLiteral("/olmavanti\n"));
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
}

TEST_F(InstallaLinux, ArchiviRifiutati) {
    // Each call builds a fresh installation with no pid and no temporary folder. An empty return
    // means the archive was installed, and the EXPECT_EQ then shows it.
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
    // Without execute permission, the file counts as if there were no program at all.
    scrivi(s2 + QStringLiteral("/olmavanti"), "#!/bin/sh\n");
    QFile::setPermissions(s2 + QStringLiteral("/olmavanti"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(errore(archivio(s2, QStringLiteral("fermo.tar.gz"))), "nell'archivio non c'è olmavanti: non lo installo");
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));

    // Not an archive: the report of tar follows the message.
    scrivi(tmp.path() + QStringLiteral("/rotto.tar.gz"), "questo non è un archivio");
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The size check shows
    // tar's report was appended after it.
    const std::string m = errore(tmp.path() + QStringLiteral("/rotto.tar.gz"));
    EXPECT_EQ(m.rfind("non riesco a scompattare l'aggiornamento: ", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("non riesco a scompattare l'aggiornamento: ").size()) << m;
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));

    // None of the three rejections asked the running application to end or changed the installed
    // folder.
    EXPECT_EQ(terminazioni, 0);
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));
}

// The swap takes the whole installation folder away and deletes it at the next start: a folder
// that is not this program's alone (a downloads folder, ~/.local/bin, the system's) is never
// swapped, and nothing in it is touched.
TEST_F(InstallaLinux, UnaCartellaNonSoloSuaNonSiSostituisce) {
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::string messaggio;
    };
    // Every message of the folder cases ends with this suffix.
    const std::string manuale = ", non la sostituisco: scarica e sostituisci a mano";
    const std::string c = cartella.toStdString();
    // Rejected entries are listed relative to the folder, separated by commas. The link "casa"
    // appears without entries beneath it, so links are not followed.
    const Caso casi[] = {
        {"un file della persona", [&] { scrivi(cartella + QStringLiteral("/appunti.txt"), "miei"); },
         "nella cartella " + c + " ci sono file che non vengono dal rilascio (appunti.txt)" + manuale},
        {"un link e una cartella",
         [&] {
             QFile::link(tmp.path(), cartella + QStringLiteral("/casa"));
             QDir().mkpath(cartella + QStringLiteral("/foto"));
             scrivi(cartella + QStringLiteral("/foto/mare.jpg"), "x");
         },
         "nella cartella " + c + " ci sono file che non vengono dal rilascio (casa, foto, foto/mare.jpg)" + manuale},
        {"senza segno", [&] { QFile::remove(cartella + QStringLiteral("/.olmavanti-cartella")); },
         "la cartella " + c + " non è una cartella di Olmavanti (manca .olmavanti-cartella)" + manuale},
        {"un segno che esce dalla cartella",
         [&] {
             // A marker naming "../dati.txt" points outside the folder. It is reported the same
             // way as a missing marker.
             scrivi(cartella + QStringLiteral("/.olmavanti-cartella"), "olmavanti 0.4.0\nolmavanti\n../dati.txt\n");
         },
         "la cartella " + c + " non è una cartella di Olmavanti (manca .olmavanti-cartella)" + manuale},
    };
    // One archive serves every case; the rejection must come from the installed folder, not from
    // the release.
    const QString a = rilascioNuovo();
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The previous iteration removed the folder, so SetUp rebuilds it clean before this case's
        // change.
        SetUp();
        caso.prepara();
        // Every entry, hidden ones included, is recorded before and after. Equal lists show the
        // refused installation created, removed and renamed nothing.
        QStringList prima;
        QDirIterator giro(cartella, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (giro.hasNext()) prima << giro.next();
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.termina = [this] { ++terminazioni; };
        InstallazioneAggiornamento inst(o);
        // rifiuto gives the same message up front without trying anything, and installa throws it
        // unchanged.
        EXPECT_EQ(inst.rifiuto().value_or(QString()).toStdString(), caso.messaggio);
        try {
            attendi(inst.installa(a));
            ADD_FAILURE() << "installato";
        } catch (const ErroreInstallazione& e) {
            EXPECT_EQ(e.what(), caso.messaggio);
        }
        EXPECT_EQ(terminazioni, 0);
        EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));
        QStringList dopo;
        QDirIterator giro2(cartella, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (giro2.hasNext()) dopo << giro2.next();
        EXPECT_EQ(dopo, prima);
        // Cleared so the next SetUp does not inherit this case's extra files.
        QDir(cartella).removeRecursively();
    }
}

// Installed by the package manager: in the system's folders, or listed by dpkg.
TEST_F(InstallaLinux, IlGestoreDeiPacchettiAggiornaDaSe) {
    const std::string pacchetto =
        "questa installazione viene dal gestore dei pacchetti: si aggiorna con quello (per esempio apt)";
    InstallazioneAggiornamento::Opzioni o;
    // A folder of the system counts as the package manager's even without a list.
    o.cartella = QStringLiteral("/usr/bin");
    o.termina = [this] { ++terminazioni; };
    EXPECT_TRUE(InstallazioneAggiornamento(o).daGestorePacchetti());
    EXPECT_EQ(InstallazioneAggiornamento(o).rifiuto().value_or(QString()).toStdString(), pacchetto);

    o.cartella = cartella;
    // The list path points at a file that does not exist yet, and the installation is then not
    // counted as the package's.
    o.elenchiPacchetti = tmp.path() + QStringLiteral("/olmavanti.list");
    EXPECT_FALSE(InstallazioneAggiornamento(o).daGestorePacchetti());  // no list: not the package's
    // The list has one path per line, with directory lines like "/." and "/usr". The line naming
    // the executable inside `cartella` is what ties the folder to the package.
    scrivi(o.elenchiPacchetti, "/.\n/usr\n" + QFile::encodeName(cartella) + "/olmavanti\n");
    InstallazioneAggiornamento inst(o);
    EXPECT_TRUE(inst.daGestorePacchetti());
    try {
        attendi(inst.installa(rilascioNuovo()));
        ADD_FAILURE() << "installato";
    } catch (const ErroreInstallazione& e) {
        EXPECT_EQ(e.what(), pacchetto);
    }
    EXPECT_EQ(terminazioni, 0);
    EXPECT_EQ(leggi(cartella + QStringLiteral("/dati.txt")), QStringLiteral("vecchi"));

    // With the list path cleared, a folder under /usr/local still does not count.
    o.cartella = QStringLiteral("/usr/local/olmavanti");  // the administrator's, not the package's
    o.elenchiPacchetti.clear();
    EXPECT_FALSE(InstallazioneAggiornamento(o).daGestorePacchetti());
}

// A release must carry its marker and nothing it does not list, or the new version could not
// update itself again.
TEST_F(InstallaLinux, UnRilascioSenzaSegnoVieneRifiutato) {
    struct Caso {
        QByteArray segno;
        std::string messaggio;
    };
    const Caso casi[] = {
        // Without its marker the folder is not the release's: nothing at the top to install.
        {"", "nell'archivio non c'è olmavanti: non lo installo"},
        {"olmavanti 0.5.0\nolmavanti\n", "l'archivio contiene file che il suo elenco non nomina: non lo installo"},
    };
    for (const Caso& c : casi) {
        // Dropped so that the previous case's marker does not end up in this case's archive.
        QDir(tmp.path() + QStringLiteral("/sorgente")).removeRecursively();
        InstallazioneAggiornamento::Opzioni o;
        o.cartella = cartella;
        o.termina = [this] { ++terminazioni; };
        InstallazioneAggiornamento inst(o);
        try {
            // With no marker, the top folder is not recognised as a release. The shorter marker
            // omits "lib/libnuova.so", which is still packed, so that file is unlisted.
            attendi(inst.installa(rilascioNuovo(c.segno)));
            ADD_FAILURE() << "installato";
        } catch (const ErroreInstallazione& e) {
            EXPECT_EQ(e.what(), c.messaggio);
        }
        EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".nuova")));
    }
    // The program at the archive's top, as releases once were, without a marker.
    const QString piatta = tmp.path() + QStringLiteral("/piatta");
    QDir().mkpath(piatta);
    eseguibile(piatta, "nuova");
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    o.termina = [this] { ++terminazioni; };
    InstallazioneAggiornamento inst(o);
    try {
        attendi(inst.installa(archivio(piatta, QStringLiteral("piatta.tar.gz"))));
        ADD_FAILURE() << "installato";
    } catch (const ErroreInstallazione& e) {
        EXPECT_STREQ(e.what(), "nell'archivio manca .olmavanti-cartella: non lo installo");
    }
    EXPECT_EQ(terminazioni, 0);
}

// A ".prima" beside the folder that no update set aside is left alone, at start and by the swap.
TEST_F(InstallaLinux, UnaPrimaEstraneaResta) {
    // This ".prima" has no marker, so it was not set aside by an update.
    QDir().mkpath(cartella + QStringLiteral(".prima"));
    scrivi(cartella + QStringLiteral(".prima/tesi.odt"), "mia");
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    o.termina = [this] { ++terminazioni; };
    InstallazioneAggiornamento inst(o);
    // Must neither delete nor throw when ".prima" is not a previous version.
    attendi(inst.buttaVersionePrecedente());
    EXPECT_EQ(leggi(cartella + QStringLiteral(".prima/tesi.odt")), QStringLiteral("mia"));
    try {
        attendi(inst.installa(rilascioNuovo()));
        ADD_FAILURE() << "installato";
    } catch (const ErroreInstallazione& e) {
        EXPECT_EQ(std::string(e.what()), "c'è già " + cartella.toStdString() +
                                             ".prima e non è una versione precedente di Olmavanti: scarica e "
                                             "sostituisci a mano");
    }
    EXPECT_EQ(leggi(cartella + QStringLiteral(".prima/tesi.odt")), QStringLiteral("mia"));
    EXPECT_EQ(terminazioni, 0);
}

TEST_F(InstallaLinux, PuoInstallareSoloDoveSiScrive) {
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    EXPECT_TRUE(InstallazioneAggiornamento(o).puoInstallare());
    // The writability check leaves no ".prova-aggiornamento" behind.
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral("/.prova-aggiornamento")));
    // A folder that does not exist gives false instead of an error.
    o.cartella = tmp.path() + QStringLiteral("/non-esiste");
    EXPECT_FALSE(InstallazioneAggiornamento(o).puoInstallare());
}

TEST_F(InstallaLinux, NonPuoInstallareInUnaCartellaDiSolaLettura) {
    // Root writes into read-only folders, so the check could not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root scrive ovunque";
    QFile::setPermissions(cartella, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = cartella;
    EXPECT_FALSE(InstallazioneAggiornamento(o).puoInstallare());
    // Write permission is restored so the temporary folder can be deleted.
    QFile::setPermissions(cartella, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
}  // namespace olmavanti
