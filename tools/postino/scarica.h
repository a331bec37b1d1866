#pragma once
// Release files under "/scarica/": the signed manifest "versioni.json" and the files it names,
// read from one folder. Only plain file names are served; nothing outside the folder.
#include <QByteArray>
#include <QString>

class QHttpServer;

namespace olmavanti::postino {

struct RispostaScarica {
    int stato = 404;
    QByteArray corpo;
    QByteArray tipo;  // content type
};

// The answer to a GET of `percorso` (the URL path, e.g. "/scarica/versioni.json").
RispostaScarica rispondiScarica(const QString& percorso, const QString& cartella);

// Adds the GET routes "/scarica/<name>" to the server, serving from `cartella`.
void registraScarica(QHttpServer& server, const QString& cartella);

}  // namespace olmavanti::postino
