// olmavanti-postino: the stand-in relay. See README.md.
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/proto/protocollo.h"
#include "postino.h"

namespace {

int gTubo[2] = {-1, -1};

void suSegnale(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gTubo[0], &c, 1);
}

const char* const kUso =
    "uso: olmavanti-postino [--indirizzo IP] [--porta N] [--dati CARTELLA] [--pagina N]\n"
    "                        [--genesi CHIAVE | --genesi-da FILE] [--rilasci CARTELLA]\n"
    "                        [--durata-richieste SECONDI] [--durata-proposte SECONDI]\n"
    "                        [--durata-abbinamenti SECONDI]\n"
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
    "  --durata-abbinamenti  secondi in cui un abbinamento aspetta la conferma (predefiniti 600)\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace olmavanti;
    postino::Opzioni o;
    o.dati =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/olmavanti-postino");
    const QStringList args = app.arguments();
    try {
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString a = args[i];
            if (a == QLatin1String("--aiuto") || a == QLatin1String("--help")) {
                std::cout << kUso;
                return 0;
            }
            if (i + 1 >= args.size()) throw std::invalid_argument(a.toStdString() + " vuole un valore");
            const QString v = args[++i];
            bool ok = true;
            if (a == QLatin1String("--indirizzo")) {
                ok = o.indirizzo.setAddress(v);
            } else if (a == QLatin1String("--porta")) {
                const uint p = v.toUInt(&ok);
                ok = ok && p <= 65535;
                o.porta = static_cast<quint16>(p);
            } else if (a == QLatin1String("--dati")) {
                o.dati = v;
            } else if (a == QLatin1String("--pagina")) {
                o.pagina = v.toInt(&ok);
                ok = ok && o.pagina >= 1;
            } else if (a == QLatin1String("--genesi")) {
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
            } else if (a == QLatin1String("--durata-proposte")) {
                o.durataProposte = v.toLongLong(&ok);
                ok = ok && o.durataProposte >= 1;
            } else {
                throw std::invalid_argument("opzione sconosciuta: " + a.toStdString());
            }
            if (!ok) throw std::invalid_argument("valore non valido per " + a.toStdString() + ": " + v.toStdString());
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << kUso;
        return 2;
    }

    // SIGTERM and SIGINT end the event loop; every change is already on disk.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gTubo) != 0) return 1;
    QSocketNotifier notifica(gTubo[1], QSocketNotifier::Read);
    QObject::connect(&notifica, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] auto n = ::read(gTubo[1], &c, 1);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = suSegnale;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    postino::Postino server(o);
    quint16 porta = 0;
    try {
        porta = server.avvia();
    } catch (const std::exception& e) {
        std::cerr << "olmavanti-postino: " << e.what() << "\n";
        return 1;
    }
    QString host = o.indirizzo.toString();
    if (o.indirizzo.protocol() == QAbstractSocket::IPv6Protocol) host = QLatin1Char('[') + host + QLatin1Char(']');
    std::cout << "olmavanti-postino in ascolto su http://" << host.toStdString() << ":" << porta << std::endl;
    const int esito = app.exec();
    std::cout << "olmavanti-postino fermato" << std::endl;
    return esito;
}
