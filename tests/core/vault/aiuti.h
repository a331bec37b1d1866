#pragma once
// Test helpers: the vectors file, an independent Python, and the stand-in vault server.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/vault/vault.h"

namespace olmavanti::prova {

const Json& vettori();
Bytes b64(const std::string& s);
std::string testo(const Bytes& b);

// Runs /usr/bin/python3 with the script, the input on standard input; returns standard output.
std::string python(const std::string& script, const std::string& ingresso);

// The stand-in server on an ephemeral port with a throw-away data folder; stopped by its pid.
class ServerProva {
public:
    explicit ServerProva(const Json& seme);
    ~ServerProva();
    std::string base() const { return "http://127.0.0.1:" + std::to_string(porta); }
    int porta = 0;

private:
    QTemporaryDir _cartella;
    QProcess _processo;
};

}  // namespace olmavanti::prova
