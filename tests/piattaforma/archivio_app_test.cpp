#include "piattaforma/archivio_app.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "aiuto/attendi.h"

namespace olmavanti {
namespace {

// Runs against the real Secret Service of the test session (scripts/con-portachiavi).
class Archivio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid());
        ArchivioApp::servizio = QStringLiteral("olmavanti-prova-archivio-%1").arg(QCoreApplication::applicationPid());
        archivio = QCoro::waitFor(ArchivioApp::apri(cartella.path() + "/a/b/olmavanti"));
    }
    QStringList file() const { return QDir(archivio->cartella()).entryList(QDir::Files | QDir::Hidden); }
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio;
};

TEST_F(Archivio, MaiScrittoEAssente) {
    EXPECT_TRUE(QDir(archivio->cartella()).exists());  // created with its parents
    EXPECT_FALSE(QCoro::waitFor(archivio->leggi("config")));
    EXPECT_FALSE(QCoro::waitFor(archivio->leggi("mai-scritto-" + QString::number(rand()), true)));
}

// The ledger, the history and the configuration are for this user only: the folder is closed to
// others, new files are created private, and what an older version left open is closed at start.
TEST_F(Archivio, CartellaEFilePrivati) {
    const QString c = cartella.path() + "/vecchia";
    ASSERT_TRUE(QDir().mkpath(c));
    const auto aperti = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                        QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(c, aperti));
    {
        QFile f(c + "/storico.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[]");
    }
    ASSERT_TRUE(QFile::setPermissions(c + "/storico.json", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const auto a = QCoro::waitFor(ArchivioApp::apri(c));
    const auto soloIo = QFile::ReadOwner | QFile::WriteOwner;
    const auto altri =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(c) & altri, 0);
    EXPECT_EQ(QFile::permissions(c + "/storico.json") & altri, 0);
    QCoro::waitFor(a->scrivi("config", "{}"));
    EXPECT_EQ(QFile::permissions(c + "/config.json") & (soloIo | altri), soloIo);
    // A stray temporary left open by someone is closed before it is written.
    {
        QFile t(c + "/registro.json.tmp");
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(
        QFile::setPermissions(c + "/registro.json.tmp", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QCoro::waitFor(a->scrivi("registro", "[]"));
    EXPECT_EQ(QFile::permissions(c + "/registro.json") & (soloIo | altri), soloIo);
    EXPECT_EQ(QFile::permissions(archivio->cartella()) & altri, 0);  // a new one too
}

TEST_F(Archivio, ScritturaAtomicaSenzaTemporanei) {
    QCoro::waitFor(archivio->scrivi("config", R"({"a":1})"));
    QCoro::waitFor(archivio->scrivi("config", "{\"nome\":\"città\"}"));
    EXPECT_EQ(QCoro::waitFor(archivio->leggi("config")), QString("{\"nome\":\"città\"}"));
    EXPECT_EQ(file(), QStringList{"config.json"});
    QFile f(archivio->cartella() + "/config.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\"nome\":\"citt\xc3\xa0\"}"));
}

TEST_F(Archivio, UnTemporaneoRimastoNonVieneLetto) {
    QFile t(archivio->cartella() + "/registro.json.tmp");
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("[mezzo");
    t.close();
    EXPECT_FALSE(QCoro::waitFor(archivio->leggi("registro")));
    QCoro::waitFor(archivio->scrivi("registro", "[]"));
    EXPECT_EQ(file(), QStringList{"registro.json"});
}

TEST_F(Archivio, NomiDeiFile) {
    const struct {
        const char* nome;
        const char* file;
    } casi[] = {{"Config.x", "_onfig_x.json"},
                {"voci_spiegate", "voci_spiegate.json"},
                {"a-b c", "a_b_c.json"},
                {"../fuori", "___fuori.json"},
                {"è", "_.json"}};
    for (const auto& c : casi) EXPECT_EQ(archivio->_file(c.nome), archivio->cartella() + "/" + c.file) << c.nome;
    // Names that differ only in replaced characters share one file.
    QCoro::waitFor(archivio->scrivi("a.b", "1"));
    EXPECT_EQ(QCoro::waitFor(archivio->leggi("a-b")), QString("1"));
}

TEST_F(Archivio, SegretiSoloNellArchivioSicuro) {
    QCoro::waitFor(archivio->scrivi("dispositivo_seme", "primo", true));
    QCoro::waitFor(archivio->scrivi("dispositivo_seme", "secondo", true));
    EXPECT_EQ(QCoro::waitFor(archivio->leggi("dispositivo_seme", true)), QString("secondo"));
    EXPECT_FALSE(QCoro::waitFor(archivio->leggi("dispositivo_seme")));  // not a plain item
    EXPECT_TRUE(file().isEmpty());
    // Secret names are kept as they are: no character replacement.
    QCoro::waitFor(archivio->scrivi("Vault.x", "v", true));
    EXPECT_FALSE(QCoro::waitFor(archivio->leggi("vault_x", true)));
    EXPECT_EQ(QCoro::waitFor(archivio->leggi("Vault.x", true)), QString("v"));
}

TEST_F(Archivio, ErroreDelFileSystemArrivaAlChiamante) {
    // A folder where the item's file should be: the rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(archivio->cartella() + "/config.json"));
    EXPECT_THROW(prove::attendi(archivio->scrivi("config", "{}")), ErroreArchivio);
    EXPECT_THROW(prove::attendi(archivio->leggi("config")), ErroreArchivio);
}

}  // namespace
}  // namespace olmavanti
