#include "scarica.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace olmavanti::postino {

namespace {

// The names a release manifest may give its files; "." and ".." are no file.
bool nomeServibile(const QString& nome) {
    if (nome.isEmpty() || nome.size() > 100 || nome == QLatin1String(".") || nome == QLatin1String("..")) return false;
    for (QChar c : nome) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

RispostaScarica errore(int stato, const char* messaggio) {
    return {stato, QByteArray("{\"errore\":\"") + messaggio + "\"}", QByteArrayLiteral("application/json"), {}};
}

}  // namespace

RispostaScarica rispondiScarica(const QString& percorso, const QString& cartella) {
    static const QString prefisso = QStringLiteral("/scarica/");
    if (!percorso.startsWith(prefisso)) return errore(404, "non trovato");
    const QString nome = percorso.mid(prefisso.size());
    if (cartella.isEmpty() || !nomeServibile(nome)) return errore(404, "non trovato");
    const QString file = cartella + QLatin1Char('/') + nome;
    if (!QFileInfo(file).isFile()) return errore(404, "non trovato");
    const QByteArray tipo = nome == QLatin1String("versioni.json") ? QByteArrayLiteral("application/json")
                                                                   : QByteArrayLiteral("application/octet-stream");
    return {200, {}, tipo, file};
}

void registraScarica(QHttpServer& server, const QString& cartella, std::function<void(const QString&)> visto) {
    server.route(
        QStringLiteral("/scarica/<arg>"), QHttpServerRequest::Method::Get,
        [cartella, visto](const QString&, const QHttpServerRequest& richiesta, QHttpServerResponder&& risposta) {
            if (visto) visto(richiesta.url().path());
            RispostaScarica r = rispondiScarica(richiesta.url().path(), cartella);
            if (r.stato == 200) {
                auto* f = new QFile(r.file);
                if (f->open(QIODevice::ReadOnly)) {
                    // The responder takes the file and sends it in pieces.
                    risposta.write(f, r.tipo, QHttpServerResponder::StatusCode::Ok);
                    return;
                }
                delete f;
                r = errore(500, "file non leggibile");
            }
            risposta.write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
        });
}

}  // namespace olmavanti::postino
