// scripts/rilascio: the archive and the manifest it makes are what the application's own update
// code accepts, signed by the key whose seed came on standard input.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/aggiornamenti/aggiornamenti.h"
#include "core/proto/protocollo.h"
#include "tools/esegui_programma.h"

namespace olmavanti {
namespace {

using Fatto = prova::Esito;

// Runs the release script from the source tree with `argomenti`, writing `seme` to its standard
// input, and stops waiting after 120000 ms. It returns the script's exit code and error output.
Fatto rilascio(const QStringList& argomenti, const QByteArray& seme) {
    return prova::eseguiProgramma(QStringLiteral(OLMAVANTI_DIR_PROVE "/../scripts/rilascio"), argomenti, seme, 120000);
}

// A random 32-byte seed builds the signer here. The same seed, base64url-encoded with a trailing
// newline, is what the script reads on standard input, so its manifest must verify against
// `firmatario->pub()`.
TEST(Rilascio, IlManifestSiVerificaConIlCodiceDellApp) {
    QTemporaryDir uscita;
    Bytes seme(32);
    randombytes_buf(seme.data(), seme.size());
    const auto firmatario = Firmatario::daSeme(Sodio::contesto(), seme);
    const QString eseguibile = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti");
    // The value given to `--creato` is the same one later passed to `verificaManifest` as the
    // current time, and `manifest.creato` must echo it unchanged.
    const Fatto f = rilascio({QString::fromLatin1(kVersioneInCorso), "--build", OLMAVANTI_DIR_BIN "/..", "--eseguibile",
                              eseguibile, "--uscita", uscita.path(), "--note", "Correzioni", "--creato", "1767225600"},
                             QByteArray::fromStdString(b64u(seme)) + "\n");
    ASSERT_EQ(f.codice, 0) << f.errori;

    QFile m(uscita.filePath(QStringLiteral("versioni.json")));
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    Protocollo p(Sodio::contesto());
    // Fails the test by throwing unless the signed envelope in versioni.json verifies with the
    // seed's public key.
    const Manifest manifest = verificaManifest(p, m.readAll().toStdString(), firmatario->pub(), 1767225600);
    EXPECT_EQ(manifest.versione, kVersioneInCorso);
    EXPECT_EQ(manifest.creato, 1767225600);
    EXPECT_EQ(manifest.note, std::optional<std::string>("Correzioni"));
    // `mio()` picks the entry for the platform the test runs on; a null result means the script
    // wrote no file for `kPiattaforma`.
    const FileRilascio* mio = manifest.mio();
    ASSERT_NE(mio, nullptr) << "no entry for " << kPiattaforma;
    QFile archivio(uscita.filePath(QString::fromStdString(mio->nome)));
    ASSERT_TRUE(archivio.open(QIODevice::ReadOnly)) << mio->nome;
    const QByteArray contenuto = archivio.readAll();
    // The size and the lower-case hex SHA-256 in the manifest must both match the archive bytes
    // actually on disk.
    EXPECT_EQ(mio->byte, contenuto.size());
    EXPECT_EQ(mio->sha256, QCryptographicHash::hash(contenuto, QCryptographicHash::Sha256).toHex().toStdString());

    // Everything sits in one folder of its own, marked as such, with the executable at its top:
    // an update never takes the files around an unpacked archive for its own.
    QProcess tar;
    // `tar -tzf` lists the gzip archive's entries one per line; empty lines are dropped before
    // checking.
    tar.start(QStringLiteral("tar"), {"-tzf", archivio.fileName()});
    ASSERT_TRUE(tar.waitForFinished(30000));
    const QStringList voci = QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(voci.contains(QStringLiteral("olmavanti/olmavanti"))) << voci.join(' ').toStdString();
    EXPECT_TRUE(voci.contains(QStringLiteral("olmavanti/.olmavanti-cartella"))) << voci.join(' ').toStdString();
    // Every entry, not just the two named ones, must lie under the `olmavanti/` prefix.
    for (const QString& voce : voci) EXPECT_TRUE(voce.startsWith(QStringLiteral("olmavanti/"))) << voce.toStdString();
    // Another key does not verify it.
    EXPECT_THROW(verificaManifest(p, (m.seek(0), m.readAll().toStdString()), b64u(Bytes(32, 9)), 0),
                 ErroreAggiornamento);
}

// Both runs share one output folder, and neither may leave a versioni.json there.
TEST(Rilascio, RifiutaUnaVersioneDiversaEUnSemeSbagliato) {
    QTemporaryDir uscita;
    const QString eseguibile = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti");
    // 98.0.0 differs from `kVersioneInCorso`, so the script must exit with 1 and an error that
    // names the rejected version.
    const Fatto diversa =
        rilascio({"98.0.0", "--build", OLMAVANTI_DIR_BIN "/..", "--eseguibile", eseguibile, "--uscita", uscita.path()},
                 QByteArray::fromStdString(b64u(Bytes(32, 1))));
    EXPECT_EQ(diversa.codice, 1);
    EXPECT_NE(diversa.errori.find("non 98.0.0"), std::string::npos) << diversa.errori;
    // Same version as the build, but the standard input is plain text rather than an encoded seed.
    // Only a nonzero exit and an error mentioning the seed are required.
    const Fatto seme = rilascio({QString::fromLatin1(kVersioneInCorso), "--build", OLMAVANTI_DIR_BIN "/..",
                                 "--eseguibile", eseguibile, "--uscita", uscita.path()},
                                "non un seme");
    EXPECT_NE(seme.codice, 0);
    EXPECT_NE(seme.errori.find("seme"), std::string::npos) << seme.errori;
    EXPECT_FALSE(QFile::exists(uscita.filePath(QStringLiteral("versioni.json"))));
}

}  // namespace
}  // namespace olmavanti
