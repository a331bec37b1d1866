// olmavanti-cli codice / busta apri, run as a separate process.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryFile>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "tools/esegui_programma.h"

namespace olmavanti {
namespace {

using prova::Esito;

Esito cli(const QStringList& argomenti, const QByteArray& ingresso = {}) {
    return prova::eseguiProgramma(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-cli"), argomenti, ingresso, 20000);
}

TEST(CliCodice, StampaIlCodiceORifiuta) {
    auto io = Firmatario::daSeme(Sodio::contesto(), Bytes(32, 3));
    const Esito buono = cli({"codice", QString::fromStdString(io->pub())});
    EXPECT_EQ(buono.codice, 0);
    EXPECT_EQ(buono.uscita, codiceAbbinamento(io->pub()) + "\n");
    const Esito cattivo = cli({"codice", "abcde"});
    EXPECT_EQ(cattivo.codice, 1);
    EXPECT_EQ(cattivo.errori, "base64url non valido\n");
    EXPECT_EQ(cattivo.uscita, "");
    // Valid base64url that is not a 32-byte key gets no code to compare.
    for (std::size_t n : {2u, 31u, 33u}) {
        const Esito e = cli({"codice", QString::fromStdString(b64u(Bytes(n, 7)))});
        EXPECT_EQ(e.codice, 1) << n;
        EXPECT_EQ(e.uscita, "") << n;
        EXPECT_EQ(e.errori, "non è una chiave pubblica: servono 32 byte, questa ne ha " + std::to_string(n) + "\n");
    }
    EXPECT_EQ(cli({"codice", "abc"}).codice, 1);
}

TEST(CliBusta, ApreDaFileEDaStdin) {
    Protocollo p(Sodio::contesto());
    auto io = Firmatario::daSeme(Sodio::contesto(), Bytes(32, 4));
    const Json dati = Json::parse(R"({"z":1,"a":{"b":"è"}})");
    const Json busta = p.busta("proposta", dati, *io);
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write(QByteArray::fromStdString(busta.dump(2)));
    f.flush();

    const Esito daFile = cli({"busta", "apri", f.fileName()});
    EXPECT_EQ(daFile.codice, 0) << daFile.errori;
    EXPECT_EQ(daFile.uscita, dati.dump() + "\n");  // compact, members in their order
    const Esito daStdin = cli({"busta", "apri", "-", "--tipo", "proposta"}, QByteArray::fromStdString(busta.dump()));
    EXPECT_EQ(daStdin.uscita, dati.dump() + "\n");

    const Esito tipoSbagliato =
        cli({"busta", "apri", "-", "--tipo", "richiesta"}, QByteArray::fromStdString(busta.dump()));
    EXPECT_EQ(tipoSbagliato.codice, 1);
    EXPECT_EQ(tipoSbagliato.errori, "tipo atteso richiesta, arrivato proposta\n");
    Json alterata = busta;
    alterata["tipo"] = "proposta-esito";
    const Esito firma = cli({"busta", "apri", "-"}, QByteArray::fromStdString(alterata.dump()));
    EXPECT_EQ(firma.codice, 1);
    EXPECT_EQ(firma.errori, "firma non valida\n");
}

// Usage mistakes exit with 2 and the usage; input that cannot be read exits with 3 and says why.
TEST(CliBusta, IngressoIlleggibile) {
    const Esito manca = cli({"busta", "apri", "/non/esiste.json"});
    EXPECT_EQ(manca.codice, 3);
    EXPECT_EQ(manca.errori, "impossibile leggere /non/esiste.json: No such file or directory\n");
    const Esito nonJson = cli({"busta", "apri", "-"}, "{rotto");
    EXPECT_EQ(nonJson.codice, 3);
    EXPECT_NE(nonJson.errori.find("JSON non valido"), std::string::npos);
    EXPECT_EQ(cli({"busta"}).codice, 2);
    EXPECT_EQ(cli({}).codice, 2);
    const Esito sconosciuto = cli({"codicce", "x"});
    EXPECT_EQ(sconosciuto.codice, 2);
    EXPECT_EQ(sconosciuto.errori.rfind("comando sconosciuto: codicce\nuso: olmavanti-cli COMANDO", 0), 0u)
        << sconosciuto.errori;
}

// Files handed to the companion come from outside: nesting deep enough to exhaust the stack is
// refused with a message, whichever command reads them.
TEST(CliAnnidato, FileProfondiRifiutati) {
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write(QByteArray(100000, '[') + QByteArray(100000, ']'));
    f.flush();
    for (const QStringList& a : {QStringList{"busta", "apri", f.fileName()}, QStringList{"registro", f.fileName()},
                                 QStringList{"manifest", "verifica", f.fileName(), "--chiave",
                                             "aitBsu6dj9ZYU99LPpe9u1Us2FAeM6nZHv5SeuIah6w"}}) {
        SCOPED_TRACE(a.join(' ').toStdString());
        const Esito e = cli(a);
        // A refusal (not a crash), saying what was wrong.
        EXPECT_TRUE(e.codice == 1 || e.codice == 3) << e.codice << " " << e.errori;
        EXPECT_NE(e.errori.find("JSON"), std::string::npos) << e.errori;
    }
}

}  // namespace
}  // namespace olmavanti
