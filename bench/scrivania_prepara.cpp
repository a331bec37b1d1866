// Prepares what bench/scrivania.sh measures:
//   scrivania_prepara registro APP POSTINO CHIAVE N   a signed N-entry ledger founded by this
//       device (its seed goes to the Secret Service), stored for the application (APP) and for
//       the relay (POSTINO), with an agent's computer whose key is written for `chiave` (CHIAVE)
//   scrivania_prepara sblocca APP POSTINO_URL VAULT_URL EMAIL   logs the application in to the
//       vault (master password on standard input), as the unlock dialog would
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "app/app_stato.h"
#include "core/proto/protocollo.h"
#include "core/stato/registro_prova.h"
#include "piattaforma/archivio_app.h"

using namespace olmavanti;

namespace {

void scrivi(const QString& file, const std::string& testo, bool privato = false) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("non scrivibile: " + file.toStdString());
    if (privato) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray::fromStdString(testo));
}

int registro(const QString& app, const QString& postino, const QString& chiave, std::size_t n) {
    prova::RegistroProva r(adesso() - 3600);
    r.riempi(n > 3 ? n - 2 : n);
    r.ambito("t1", "web");
    r.host("t1", "banco");
    QDir().mkpath(app);
    QDir().mkpath(postino);
    QDir().mkpath(chiave);
    QFile::setPermissions(chiave, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Json registro(r.registro());
    scrivi(postino + QStringLiteral("/registro.json"), registro.dump());
    // The application: its seed is the founder's, its stored ledger the same as the relay's.
    auto archivio = prove::attendi(ArchivioApp::apri(app));
    prove::attendi(archivio->scrivi(QStringLiteral("dispositivo_seme"),
                                    QString::fromStdString(b64u(prova::RegistroProva::seme("t1"))), true));
    prove::attendi(archivio->scrivi(QStringLiteral("registro"), QString::fromStdString(registro.dump())));
    Json config = Json::object();
    config["genesi"] = r.pub("t1");
    config["avvio_automatico"] = false;
    prove::attendi(archivio->scrivi(QStringLiteral("config"), QString::fromStdString(config.dump())));
    Json computer = Json::object();
    computer["seme"] = b64u(prova::RegistroProva::seme("banco"));
    computer["pub"] = r.pub("banco");
    computer["nome"] = "banco";
    scrivi(chiave + QStringLiteral("/chiave.json"), computer.dump(), true);
    std::printf("registro di %zu voci\n", r.registro().size());
    return 0;
}

int sblocca(const QString& app, const QString& postino, const QString& vault, const QString& email) {
    std::string pw;
    std::getline(std::cin, pw);
    AppStato s;
    prove::attendi(s.avvia(app));
    s.config()["postino"] = postino.toStdString();
    s.config()["vault"] = vault.toStdString();
    prove::attendi(s._salvaConfig());
    s._nuovoVault();
    prove::attendi(s.sbloccaVault(email, QString::fromStdString(pw), std::nullopt));
    sodium_memzero(pw.data(), pw.size());
    if (!s.vaultSbloccato()) {
        std::fprintf(stderr, "vault: %s\n", s.errore.value_or(QString()).toUtf8().constData());
        return 1;
    }
    std::printf("vault sbloccato\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 6 && a[1] == QStringLiteral("registro")) return registro(a[2], a[3], a[4], a[5].toULong());
        if (a.size() == 6 && a[1] == QStringLiteral("sblocca")) return sblocca(a[2], a[3], a[4], a[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "uso: scrivania_prepara registro APP POSTINO CHIAVE N | sblocca APP POSTINO VAULT EMAIL\n");
    return 2;
}
