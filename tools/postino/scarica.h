#pragma once
// Release files under "/scarica/": the signed manifest "versioni.json" and the files it names,
// read from one folder. Only plain file names are served; nothing outside the folder.
#include <QByteArray>
#include <QString>
#include <functional>

class QHttpServer;

namespace olmavanti::postino {

struct RispostaScarica {
    int stato = 404;
    QByteArray corpo;  // the error's body; a file is streamed from `file`
    QByteArray tipo;   // content type
    QString file;      // the file to send, with status 200
};

// The answer to a GET of `percorso` (the URL path, e.g. "/scarica/versioni.json").
RispostaScarica rispondiScarica(const QString& percorso, const QString& cartella);

// The download page at the relay's base address: the published version, its notes and links
// to its files, from the manifest in `cartella` (or a line saying that nothing is published).
QByteArray paginaDownload(const QString& cartella);

// Adds the GET routes "/scarica/<name>" to the server, serving from `cartella`. Files are streamed
// in pieces, never held whole in memory. `visto`, when given, hears every requested path.
void registraScarica(QHttpServer& server, const QString& cartella, std::function<void(const QString&)> visto = {});

}  // namespace olmavanti::postino
