/*
 * Serves release files from one folder over HTTP and builds the download page. rispondiScarica
 * turns a URL path into a status, a content type and a file path. It accepts only a plain name
 * under "/scarica/" that names an existing regular file. registraScarica routes GET requests
 * through it and streams the chosen file, or writes a JSON error body. paginaDownload reads the
 * "versioni.json" envelope from the same folder, decodes its "dati" member as JSON and renders it
 * as HTML; on any failure it shows a fixed "nothing published" page instead.
 */
#include "scarica.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"

namespace olmavanti::postino {

namespace {

// The names a release manifest may give its files; "." and ".." are no file.
bool nomeServibile(const QString& nome) {
    // "." and ".." consist only of allowed characters, so they need this explicit test. '/' and
    // '\' fall outside the allowed set below, which keeps every accepted name a single entry in
    // the folder.
    if (nome.isEmpty() || nome.size() > 100 || nome == QLatin1String(".") || nome == QLatin1String("..")) return false;
    for (QChar c : nome) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

// The message goes into the body exactly as given, so it must not contain quotes or backslashes;
// every caller passes a fixed literal.
RispostaScarica errore(int stato, const char* messaggio) {
    return {stato, QByteArray("{\"errore\":\"") + messaggio + "\"}", QByteArrayLiteral("application/json"), {}};
}

}  // namespace

// Trace: "/scarica/versioni.json" gives nome "versioni.json", which passes, so the file is
// cartella + "/versioni.json" with type application/json. "/scarica/a/b" gives "a/b", which fails
// on '/' and returns 404. An empty cartella turns serving off, and every refusal is the same 404.
RispostaScarica rispondiScarica(const QString& percorso, const QString& cartella) {
    static const QString prefisso = QStringLiteral("/scarica/");
    if (!percorso.startsWith(prefisso)) return errore(404, "non trovato");
    const QString nome = percorso.mid(prefisso.size());
    if (cartella.isEmpty() || !nomeServibile(nome)) return errore(404, "non trovato");
    const QString file = cartella + QLatin1Char('/') + nome;
    if (!QFileInfo(file).isFile()) return errore(404, "non trovato");
    const QByteArray tipo = nome == QLatin1String("versioni.json") ? QByteArrayLiteral("application/json")
                                                                   : QByteArrayLiteral("application/octet-stream");
    // The body stays empty because the route streams `file` itself.
    return {200, {}, tipo, file};
}

QByteArray paginaDownload(const QString& cartella) {
    // Each manifest value passes through esc before it reaches the page: it is turned into a
    // QString, HTML-escaped and encoded back to UTF-8.
    auto esc = [](const std::string& t) { return QString::fromStdString(t).toHtmlEscaped().toUtf8(); };
    QByteArray corpo;
    try {
        QFile f(cartella + QStringLiteral("/versioni.json"));
        // A missing folder or an unreadable manifest throws into the catch below, like a malformed
        // manifest does.
        if (cartella.isEmpty() || !f.open(QIODevice::ReadOnly)) throw std::runtime_error("nessun manifest");
        const QByteArray testo = f.readAll();
        // The page only lists what the manifest says; the application verifies it before use.
        const Json busta = analizzaJson(std::string_view(testo.constData(), static_cast<std::size_t>(testo.size())));
        // nlohmann's at() and get() throw a std::exception subclass when a member is missing or
        // has the wrong type, so "dati" and "versione" are required.
        const Bytes dati = ub64u(busta.at("dati").get<std::string>());
        const Json m = analizzaJson(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
        corpo += "<h1>Olmavanti " + esc(m.at("versione").get<std::string>()) + "</h1>\n";
        if (m.contains("note") && m["note"].is_string()) corpo += "<p>" + esc(m["note"].get<std::string>()) + "</p>\n";
        corpo += "<ul>\n";
        if (m.contains("file") && m["file"].is_object()) {
            for (const auto& [piattaforma, voce] : m["file"].items()) {
                // A missing "nome" becomes "", and the link then points at "scarica/" itself. The
                // relative href resolves against the page's own address.
                const std::string nome = voce.value("nome", "");
                // A missing "byte" shows as 0; a "byte" that is not a number makes value() throw,
                // which falls back to the empty page.
                corpo += "<li>" + esc(piattaforma) + ": <a href=\"scarica/" + esc(nome) + "\">" + esc(nome) + "</a> (" +
                         QByteArray::number(voce.value("byte", std::int64_t(0))) + " byte, SHA-256 <code>" +
                         esc(voce.value("sha256", "")) + "</code>)</li>\n";
            }
        }
        corpo += "</ul>\n";
    } catch (const std::exception&) {
        // The whole body is replaced, so a partly built list is never shown.
        corpo = "<h1>Olmavanti</h1>\n<p>Nessun rilascio pubblicato da questo postino.</p>\n";
    }
    return "<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\"><title>Olmavanti: "
           "scarica</title></head><body>\n" +
           corpo + "</body></html>\n";
}

void registraScarica(QHttpServer& server, const QString& cartella, std::function<void(const QString&)> visto) {
    server.route(
        QStringLiteral("/scarica/<arg>"), QHttpServerRequest::Method::Get,
        [cartella, visto](const QString&, const QHttpServerRequest& richiesta, QHttpServerResponder&& risposta) {
            // The hook hears the path before any check, refused paths included.
            if (visto) visto(richiesta.url().path());
            // The captured <arg> is ignored; the full path goes through the same checks as any
            // other caller of rispondiScarica.
            RispostaScarica r = rispondiScarica(richiesta.url().path(), cartella);
            if (r.stato == 200) {
                // On the heap because the responder takes it on success; on failure it is deleted
                // here.
                auto* f = new QFile(r.file);
                if (f->open(QIODevice::ReadOnly)) {
                    // The responder takes the file and sends it in pieces.
                    risposta.write(f, r.tipo, QHttpServerResponder::StatusCode::Ok);
                    return;
                }
                delete f;
                // The file passed the isFile check but could not be opened, for example because of
                // its permissions, so the answer is 500 rather than 404.
                r = errore(500, "file non leggibile");
            }
            // The integer status is cast to the responder's enum; only 404 and 500 reach this
            // line.
            risposta.write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
        });
}

}  // namespace olmavanti::postino
