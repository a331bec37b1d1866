// Starting at login: the XDG autostart entry (checked by desktop-file-validate and unquoted back
// by an independent reading of the Exec rules), writing and removing it, and the Windows `reg`
// arguments.
#include "piattaforma/avvio.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>

#include "aiuto/attendi.h"

namespace olmavanti {
namespace {

using prove::attendi;

// The Exec value as a launcher reads it: first the string escapes of the file, then the
// quoting of arguments (inside double quotes \" \` \$ \\ stand for the character), and %% for %.
// Nothing for text a conforming launcher would refuse.
std::optional<QStringList> argomentiExec(const QString& valore) {
    QString s;
    for (qsizetype i = 0; i < valore.size(); ++i) {
        if (valore[i] != u'\\') {
            s += valore[i];
            continue;
        }
        if (++i == valore.size()) return std::nullopt;
        const QChar e = valore[i];
        if (e == u's')
            s += u' ';
        else if (e == u'n')
            s += u'\n';
        else if (e == u't')
            s += u'\t';
        else if (e == u'r')
            s += u'\r';
        else if (e == u'\\')
            s += u'\\';
        else
            return std::nullopt;
    }
    // The space is listed here, but outside quotes it is caught earlier as a separator. A bare tab
    // or newline, which pass one can produce from \t or \n, is refused.
    const QString riservati = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList argomenti;
    QString corrente;
    // `aperto` marks that an argument has started even if it is still empty, so `""` yields one
    // empty argument. `virgolette` is true between double quotes.
    bool aperto = false, virgolette = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // "%" is checked before the quote state, so "%%" gives "%" both inside and outside quotes:
        // "100%%" gives "100%". A lone "%" such as "%f" is refused.
        if (c == u'%') {
            if (i + 1 == s.size() || s[i + 1] != u'%') return std::nullopt;  // a field code
            corrente += u'%';
            aperto = true;
            ++i;
        } else if (virgolette) {
            if (c == u'"') {
                virgolette = false;
            } else if (c == u'\\') {
                // Inside quotes a backslash may only come before " ` $ or \. It yields that
                // character: "\$" gives "$", while "\a" is refused.
                if (i + 1 == s.size() || !QStringLiteral("\"`$\\").contains(s[i + 1])) return std::nullopt;
                corrente += s[++i];
            } else if (c == u'`' || c == u'$') {
                return std::nullopt;  // must be escaped inside quotes
            } else {
                corrente += c;
            }
        } else if (c == u' ') {
            // Only a space ends an argument. Repeated spaces add nothing, because `aperto` is
            // already false.
            if (aperto) argomenti << corrente;
            corrente.clear();
            aperto = false;
        } else if (c == u'"') {
            // A quote also starts an argument, and quoted text joins any text right next to it:
            // a"b c" gives the single argument "ab c".
            virgolette = aperto = true;
        } else if (riservati.contains(c)) {
            return std::nullopt;  // reserved outside quotes
        } else {
            corrente += c;
            aperto = true;
        }
    }
    // A quote left open at the end makes the whole value invalid.
    if (virgolette) return std::nullopt;
    if (aperto) argomenti << corrente;
    return argomenti;
}

// Returns the rest of the first line that begins with "chiave=", without trimming, or empty when
// no line does. The '=' keeps "Exec" from matching a key such as "ExecX".
QString valoreChiave(const QString& voce, const QString& chiave) {
    for (const QString& riga : voce.split(u'\n'))
        if (riga.startsWith(chiave + u'=')) return riga.mid(chiave.size() + 1);
    return {};
}

// desktop-file-validate's verdict: empty when the file passes.
QString validazione(const QString& file) {
    QProcess p;
    // Merged channels put the validator's messages from either stream into the one text read
    // below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("desktop-file-validate"), {file});
    // The timeout becomes a message instead of a hang, and the EXPECT_EQ below then shows it.
    if (!p.waitForFinished(30000)) return QStringLiteral("desktop-file-validate non risponde");
    const QString uscita = QString::fromUtf8(p.readAll());
    // The file passes only on a normal exit with code 0 and no "error" in the output. The failure
    // text is the output, or the exit code when the validator printed nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || uscita.contains(QStringLiteral("error")))
        return uscita.isEmpty() ? QStringLiteral("codice %1").arg(p.exitCode()) : uscita;
    return {};
}

TEST(AvvioLinux, PercorsiDifficiliRestanoEsatti) {
    // Each path strains one escaping layer: spaces, both kinds of quote, shell expansions,
    // backslashes, percent field codes, newline and tab, reserved shell characters, characters
    // beyond the BMP, and leading or trailing spaces.
    const QStringList percorsi = {
        "/opt/Olmavanti/olmavanti",
        "/home/anna maria/Le mie app/olmavanti",
        "/tmp/lei disse \"sì\" e l'altro no/olmavanti",
        "/tmp/$HOME e `id`/${PATH}/olmavanti",
        "/tmp/una\\barra e \\\\ due\\/olmavanti",
        "/tmp/100%/%f %u %%/olmavanti",
        "/tmp/a capo\ne\ttab/olmavanti",
        "/tmp/;|&<>*?#()~ !/olmavanti",
        "/tmp/àccènti/日本語/😀/olmavanti",
        " /tmp/spazio iniziale/olmavanti ",
    };
    QTemporaryDir cartella;
    const QString file = cartella.filePath(QStringLiteral("olmavanti.desktop"));
    for (const QString& percorso : percorsi) {
        SCOPED_TRACE(percorso.toStdString());
        const QString voce = voceAvvioLinux(percorso);
        EXPECT_TRUE(voce.startsWith(QStringLiteral("[Desktop Entry]\n")));
        EXPECT_EQ(voce.count(u'\n'), voce.split(u'\n').size() - 1);
        // The Exec line must read back as exactly two arguments, the unchanged path and then
        // "--nascosta".
        EXPECT_EQ(argomentiExec(valoreChiave(voce, QStringLiteral("Exec"))),
                  QStringList({percorso, QStringLiteral("--nascosta")}));
        QFile f(file);
        // The same file is truncated for each path, so the validator sees only the current entry.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(voce.toUtf8());
        f.close();
        EXPECT_EQ(validazione(file), QString());
    }
    const QString voce = voceAvvioLinux(QStringLiteral("/opt/Olmavanti/olmavanti"));
    EXPECT_EQ(valoreChiave(voce, QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(valoreChiave(voce, QStringLiteral("Name")), QStringLiteral("Olmavanti"));
    EXPECT_EQ(valoreChiave(voce, QStringLiteral("Icon")), QStringLiteral("olmavanti"));
    EXPECT_EQ(valoreChiave(voce, QStringLiteral("Terminal")), QStringLiteral("false"));
    EXPECT_EQ(valoreChiave(voce, QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));

    // A control character has no escape in a desktop entry.
    try {
        // \x01 is a control character, so building the entry must throw with the common prefix.
        voceAvvioLinux(QStringLiteral("/tmp/a\x01z/olmavanti"));
        ADD_FAILURE() << "accettato";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("avvio automatico non impostato: ")));
    }
}

// XDG_CONFIG_HOME pointed at a temporary folder for one test.
class AvvioInCartella : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous value is read first because `qputenv` replaces it and TearDown writes it
        // back.
        prima_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", cartella_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", prima_); }
    QString autostart() const { return cartella_.filePath(QStringLiteral("autostart")); }

    QTemporaryDir cartella_;
    QByteArray prima_;
};

TEST_F(AvvioInCartella, ScriveSostituisceERimuove) {
    const QString file = autostart() + QStringLiteral("/olmavanti.desktop");
    // The entry's location follows XDG_CONFIG_HOME, here the temporary folder.
    EXPECT_EQ(percorsoVoceAvvioLinux(), file);

    // Removing what is not there succeeds.
    attendi(AvvioAutomatico::imposta(false));
    EXPECT_FALSE(QFile::exists(file));

    // Enabling writes the entry built for this test binary's own path and creates the autostart
    // folder as needed.
    attendi(AvvioAutomatico::imposta(true));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString voce = QString::fromUtf8(f.readAll());
    f.close();
    // The written file must match `voceAvvioLinux` byte for byte, not only in meaning.
    EXPECT_EQ(voce, voceAvvioLinux(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(argomentiExec(valoreChiave(voce, QStringLiteral("Exec"))),
              QStringList({QCoreApplication::applicationFilePath(), QStringLiteral("--nascosta")}));
    EXPECT_EQ(validazione(file), QString());

    // A stale entry (an older path) is replaced whole, and nothing else is left in the folder.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A hand-written entry with an older path, which enabling again must replace whole.
    f.write("[Desktop Entry]\nType=Application\nName=Olmavanti\nExec=/vecchio/olmavanti --nascosta\n");
    f.close();
    attendi(AvvioAutomatico::imposta(true));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), voce);
    f.close();
    // The listing includes hidden files, so a leftover temporary file from writing would show up
    // here.
    EXPECT_EQ(QDir(autostart()).entryList(QDir::Files | QDir::Hidden), QStringList{"olmavanti.desktop"});

    attendi(AvvioAutomatico::imposta(false));
    EXPECT_FALSE(QFile::exists(file));
    // Disabling when the entry is already gone must not throw, since `attendi` would pass the
    // exception on.
    attendi(AvvioAutomatico::imposta(false));
}

TEST_F(AvvioInCartella, ScritturaImpossibile) {
    // "autostart" is a file, not a folder; then the entry's own name is taken by a folder.
    for (const bool cartellaAlPosto : {false, true}) {
        SCOPED_TRACE(cartellaAlPosto);
        // Both forms are cleared because the previous pass may have left a file or a folder.
        QDir(autostart()).removeRecursively();
        QFile::remove(autostart());
        if (cartellaAlPosto) {
            // The "x" inside makes the folder at the entry's own name non-empty.
            ASSERT_TRUE(QDir().mkpath(autostart() + QStringLiteral("/olmavanti.desktop/x")));
        } else {
            QFile f(autostart());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        try {
            attendi(AvvioAutomatico::imposta(true));
            ADD_FAILURE() << "nessun errore";
        } catch (const std::runtime_error& e) {
            const QString messaggio = QString::fromUtf8(e.what());
            EXPECT_TRUE(messaggio.startsWith(QStringLiteral("avvio automatico non impostato: "))) << e.what();
            // "avvio automatico non impostato: " is 32 characters, so the message must carry a
            // reason after the prefix.
            EXPECT_GT(messaggio.size(), 32) << e.what();
        }
    }
}

TEST(AvvioWindows, ArgomentiDiReg) {
    // Forward slashes become backslashes and the path is quoted because it contains a space. "/f"
    // is reg's switch for overwriting without asking.
    EXPECT_EQ(argomentiRegAggiungi(QStringLiteral("C:/Program Files/Olmavanti/olmavanti.exe")),
              QStringList({"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Olmavanti", "/t",
                           "REG_SZ", "/d", "\"C:\\Program Files\\Olmavanti\\olmavanti.exe\" --nascosta", "/f"}));
    // Removal names the same Run key and the value "Olmavanti", again with "/f" so reg does not
    // ask.
    EXPECT_EQ(argomentiRegRimuovi(), QStringList({"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                                  "/v", "Olmavanti", "/f"}));
}

}  // namespace
}  // namespace olmavanti
