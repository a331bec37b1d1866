// olmavanti-postino: the stand-in relay. See README.md.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/proto/protocollo.h"
#include "postino.h"

namespace {

// The two ends of a socket pair: the signal handler writes to [0] and a QSocketNotifier on [1]
// reads inside the event loop, so a signal's real work runs outside the handler. Both stay -1
// until socketpair succeeds in main, which happens before the handlers are installed.
int gTubo[2] = {-1, -1};

// The signal's number goes down the pipe: SIGHUP reloads the certificate, the others stop.
void suSegnale(int segnale) {
    // One byte carries the signal number; a single write is all the handler does, keeping to calls
    // a signal context allows. The write's result is discarded.
    const char c = static_cast<char>(segnale);
    [[maybe_unused]] auto n = ::write(gTubo[0], &c, 1);
}

// Lines "name = value" of a configuration file as the options "--name value"; '#' starts a comment.
QStringList opzioniDaFile(const QString& percorso) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly))
        throw std::invalid_argument("file di configurazione " + percorso.toStdString() +
                                    " non leggibile: " + f.errorString().toStdString());
    QStringList out;
    // n counts every line read, blank and comment lines included, so an error names the line as it
    // stands in the file.
    int n = 0;
    while (!f.atEnd()) {
        ++n;
        const QString riga = QString::fromUtf8(f.readLine()).trimmed();
        if (riga.isEmpty() || riga.startsWith(QLatin1Char('#'))) continue;
        // indexOf gives -1 when there is no '=' and 0 when the line starts with it; the check
        // below refuses both, e.g. "porta" or "= 80".
        const qsizetype uguale = riga.indexOf(QLatin1Char('='));
        const QString nome = riga.left(uguale).trimmed();
        // Names are written without the leading dashes, so one starting with '-' is refused;
        // "configurazione" is refused because only one file is expanded, before the command line
        // is read.
        if (uguale <= 0 || nome.startsWith(QLatin1Char('-')) || nome == QLatin1String("configurazione"))
            throw std::invalid_argument(percorso.toStdString() + ":" + std::to_string(n) +
                                        ": serve «nome = valore» con il nome di un'opzione senza --");
        // The value is everything after the first '=', trimmed: "genesi-da = a=b.json" becomes
        // "--genesi-da" "a=b.json".
        out << QStringLiteral("--") + nome << riga.mid(uguale + 1).trimmed();
    }
    return out;
}

const char* const kUso =
    "uso: olmavanti-postino [--indirizzo IP] [--porta N] [--dati CARTELLA] [--pagina N]\n"
    "                        [--genesi CHIAVE | --genesi-da FILE] [--rilasci CARTELLA]\n"
    "                        [--durata-richieste SECONDI] [--durata-proposte SECONDI]\n"
    "                        [--durata-abbinamenti SECONDI] [--configurazione FILE]\n"
    "                        [--certificato FILE --chiave-certificato FILE]\n"
    "                        [--connessioni-massime N] [--richieste-al-minuto N]\n"
    "       olmavanti-postino --dati CARTELLA --copia FILE\n"
    "  --indirizzo  dove ascoltare (predefinito 127.0.0.1)\n"
    "  --porta      porta HTTP e WebSocket (predefinita 47017; 0 = una libera, stampata all'avvio)\n"
    "  --dati       cartella dei dati (predefinita: <dati utente>/olmavanti-postino)\n"
    "  --pagina     voci del registro per pagina (predefinite 200)\n"
    "  --genesi     chiave pubblica (base64url) del dispositivo che può fondare il gruppo\n"
    "  --genesi-da  file con quella chiave (il dispositivo_pub.json dell'app, o la chiave sola),\n"
    "               letto quando arriva la genesi: l'app può creare la sua chiave dopo il postino\n"
    "  --rilasci    cartella dei rilasci serviti sotto /scarica/\n"
    "  --durata-richieste  secondi in cui una richiesta aspetta risposta (predefiniti 300)\n"
    "  --durata-proposte   secondi in cui una proposta aspetta un titolare (predefiniti 86400)\n"
    "  --durata-abbinamenti  secondi in cui un abbinamento aspetta la conferma (predefiniti 600)\n"
    "  --configurazione  file di righe «nome = valore» (i nomi delle opzioni senza --);\n"
    "               le opzioni sulla riga di comando contano di più\n"
    "  --certificato, --chiave-certificato  certificato e chiave PEM: https e wss sulla stessa porta\n"
    "               (riletti con SIGHUP); senza, si ascolta in chiaro solo su 127.0.0.1\n"
    "  --connessioni-massime  connessioni aperte insieme (predefinite 1000)\n"
    "  --richieste-al-minuto  per chiave di dispositivo o di computer, e per indirizzo negli\n"
    "               abbinamenti (predefinite 600); oltre, 429 con Retry-After\n"
    "  --copia      scrive in FILE una copia coerente dell'archivio del postino che gira su\n"
    "               --dati; messa da sola in una cartella come postino.sqlite, è un postino intero\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace olmavanti;
    postino::Opzioni o;
    o.dati =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/olmavanti-postino");
    QString copia;
    try {
        // The configuration file first, so that the command line overrides it.
        QStringList args = app.arguments().mid(1);
        // Only the first --configurazione is expanded. Its lines go before the remaining
        // arguments, and since the loop below lets a later value overwrite an earlier one, the
        // command line wins. The bound i + 1 < size leaves a trailing --configurazione with no
        // value to that loop, which reports it.
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args[i] == QLatin1String("--configurazione")) {
                const QString file = args[i + 1];
                args.remove(i, 2);
                args = opzioniDaFile(file) + args;
                break;
            }
        // An empty placeholder takes the program name's slot, so the option loop starts at index
        // 1.
        args.prepend(QString());
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString a = args[i];
            // Help is checked before the value rule, so "--aiuto" works alone; an option rejected
            // earlier on the line still fails first.
            if (a == QLatin1String("--aiuto") || a == QLatin1String("--help")) {
                std::cout << kUso;
                return 0;
            }
            // Every other option takes exactly one value, consumed by ++i below.
            if (i + 1 >= args.size()) throw std::invalid_argument(a.toStdString() + " vuole un valore");
            const QString v = args[++i];
            bool ok = true;
            if (a == QLatin1String("--indirizzo")) {
                ok = o.indirizzo.setAddress(v);
            } else if (a == QLatin1String("--porta")) {
                // 0 passes and asks for any free port; anything above 65535 or not a number makes
                // ok false, and the throw below ends parsing.
                const uint p = v.toUInt(&ok);
                ok = ok && p <= 65535;
                o.porta = static_cast<quint16>(p);
            } else if (a == QLatin1String("--dati")) {
                o.dati = v;
            } else if (a == QLatin1String("--pagina")) {
                o.pagina = v.toInt(&ok);
                ok = ok && o.pagina >= 1;
            } else if (a == QLatin1String("--genesi")) {
                // The key must decode to exactly 32 bytes; it is stored even when it does not, but
                // the ok check then throws.
                ok = ub64u(v.toStdString()).size() == 32;
                o.genesi = v.toStdString();
            } else if (a == QLatin1String("--genesi-da")) {
                o.genesiDa = v;
            } else if (a == QLatin1String("--durata-abbinamenti")) {
                o.durataAbbinamenti = v.toLongLong(&ok);
                ok = ok && o.durataAbbinamenti >= 1;
            } else if (a == QLatin1String("--rilasci")) {
                o.rilasci = v;
            } else if (a == QLatin1String("--durata-richieste")) {
                o.durataRichieste = v.toLongLong(&ok);
                ok = ok && o.durataRichieste >= 1;
            } else if (a == QLatin1String("--certificato")) {
                o.certificato = v;
            } else if (a == QLatin1String("--chiave-certificato")) {
                o.chiaveCertificato = v;
            } else if (a == QLatin1String("--connessioni-massime")) {
                o.connessioniMassime = v.toInt(&ok);
                ok = ok && o.connessioniMassime >= 1;
            } else if (a == QLatin1String("--richieste-al-minuto")) {
                o.richiesteAlMinuto = v.toInt(&ok);
                ok = ok && o.richiesteAlMinuto >= 1;
            } else if (a == QLatin1String("--copia")) {
                copia = v;
            } else if (a == QLatin1String("--durata-proposte")) {
                o.durataProposte = v.toLongLong(&ok);
                ok = ok && o.durataProposte >= 1;
            } else {
                throw std::invalid_argument("opzione sconosciuta: " + a.toStdString());
            }
            if (!ok) throw std::invalid_argument("valore non valido per " + a.toStdString() + ": " + v.toStdString());
        }
    } catch (const std::exception& e) {
        // Exit code 2 marks a bad command line; failures after parsing return 1.
        std::cerr << e.what() << "\n" << kUso;
        return 2;
    }

    // What the relay writes is for its own user alone.
    ::umask(077);
    // With --copia nothing is served: the copy is written and the process ends. The umask above
    // already applies, so whatever the copy creates has no group or other permissions.
    if (!copia.isEmpty()) {
        try {
            postino::Archivio::copia(o.dati, copia);
        } catch (const std::exception& e) {
            std::cerr << "olmavanti-postino: " << e.what() << "\n";
            return 1;
        }
        std::cout << "copia scritta in " << copia.toStdString() << std::endl;
        return 0;
    }
    // A file grown past its limit is a write error for the storage to report, not a death.
    ::signal(SIGXFSZ, SIG_IGN);

    // The server is built here but does nothing until avvia, which runs after the signal handling
    // is in place.
    postino::Postino server(o);
    // SIGTERM and SIGINT end the event loop; every change is already on disk.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gTubo) != 0) return 1;
    // The notifier fires only inside app.exec; a signal caught during avvia leaves its byte
    // waiting in the socket until the loop starts.
    QSocketNotifier notifica(gTubo[1], QSocketNotifier::Read);
    QObject::connect(&notifica, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] auto n = ::read(gTubo[1], &c, 1);
        // SIGHUP reloads the certificate without stopping; any other byte is SIGTERM or SIGINT and
        // ends the loop.
        if (c == SIGHUP)
            server.ricaricaTls();
        else
            app.quit();
    });
    // SA_RESTART makes system calls interrupted by one of these signals resume instead of failing
    // with EINTR. Until these calls run, the signals keep their default action.
    struct sigaction sa {};
    sa.sa_handler = suSegnale;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    quint16 porta = 0;
    try {
        porta = server.avvia();
    } catch (const std::exception& e) {
        std::cerr << "olmavanti-postino: " << e.what() << "\n";
        return 1;
    }
    QString host = o.indirizzo.toString();
    if (o.indirizzo.protocol() == QAbstractSocket::IPv6Protocol) host = QLatin1Char('[') + host + QLatin1Char(']');
    // The port printed is the one actually bound, which is how a start with --porta 0 tells its
    // caller where it listens.
    std::cout << "olmavanti-postino in ascolto su " << (server.tls() ? "https://" : "http://") << host.toStdString()
              << ":" << porta << std::endl;
    // exec returns once the notifier calls quit; its result becomes the exit code.
    const int esito = app.exec();
    std::cout << "olmavanti-postino fermato" << std::endl;
    return esito;
}
