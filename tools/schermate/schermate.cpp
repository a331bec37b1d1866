// olmavanti-schermate <folder>: every screen and card, light and dark, at the window's minimum
// width (360), at 800 (the widest with the sections at the bottom; the README's pictures) and
// wide (1280, with the rail).
// olmavanti-schermate --misure: resident memory around the window, frame times of a long list.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "scatti.h"
#include "ui/banco.h"
#include "ui/finestra.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/tema_sistema.h"

using namespace olmavanti;

namespace {

// Renders every screen of the app to PNG files from a prepared test state, or with --misure
// measures memory and scrolling frame times. prepara fills a banco::Banco with requests, a
// proposal, pairings and history. main then opens one FinestraQml per language and, for each
// colour scheme and width, switches phase, section or open card and calls the scatta lambda.
// scatta resizes, fixes the scheme, waits for assesta and saves the grab, and is also handed
// through schermate::Scatti to schermateGruppo and schermateChiavi. Files are named name, then
// "-en" for English, then scheme and width.
void assesta(QQuickWindow* f) {
    // Transitions and the 200 ms theme fade end well within this.
    QTest::qWait(450);
    f->grabWindow();
}

// The state the pictures show: a group, a few of everything pending, some history.
void prepara(banco::Banco& b) {
    // The group must exist and be unlocked before requests can show a found item and its fields.
    b.gruppo();
    b.sblocca();
    // The trailing numbers are the same seconds main later uses to set each request's "scade" from
    // one fixed instant.
    auto r1 = b.richiesta("r1", "infra/db-produzione", {"username", "password", "*"}, 254);
    r1->voceTrovata->impostaCampo("porta", "5432");
    r1->voceTrovata->impostaCampo("schema", "fatture");
    r1->voceTrovata->imposta("notes", "Database delle fatture. Solo per i deploy dal computer di build.");
    r1->daSpiegare = true;
    r1->tokenFirmaPub = "token";
    r1->limite = "minuti:43200";
    auto r2 = b.richiesta("r2", "infra/@nomi", {"nomi"}, 280);
    r2->voceTrovata->nome = "infra/@nomi";
    r2->voceTrovata->impostaCampo("nomi", R"([{"nome":"infra/db"},{"nome":"infra/ci"},{"nome":"infra/web"}])");
    auto r3 = b.richiesta("r3", "Posta aziendale", {"password", "totp"}, 120);
    // With no found item, the card shows the "problema" text instead of the fields.
    r3->voceTrovata.reset();
    r3->problema = "vault bloccato su questo dispositivo";
    // An agent that writes too much.
    auto r4 = b.richiesta("r4",
                          "infra/un-nome-di-voce-molto-lungo-senza-spazi-che-non-finisce-mai-"
                          "e-continua-ancora-per-un-bel-pezzo",
                          {"password"}, 299);
    r4->motivo = std::string(
                     "Devo aggiornare la configurazione del bilanciatore e rigenerare i certificati di tutti i servizi "
                     "interni, poi verificare che le vecchie chiavi non siano più usate da nessuno; ") +
                 "<b>nessun</b> HTML qui: " + std::string(40, 'x');
    b.proposta("p1", {Json{{"tipo", "ambito+"}, {"dati", {{"nome", "web"}}}},
                      Json{{"tipo", "persona+"},
                           {"dati", {{"email", "dora@gruppo.it"}, {"ruolo", "collega"}, {"ambiti", {"web"}}}}},
                      Json{{"tipo", "limite"}, {"dati", {{"voce", "infra/db-produzione"}, {"massimo", "minuti:60"}}}}});
    b.abbinamento("a1", "host", "build-02", "carlo@gruppo.it");
    b.abbinamento("a2", "dispositivo", "telefono di Dora", "dora@gruppo.it");
    const std::int64_t ora = adesso();
    const Json storia[] = {
        {{"evento", "registro"}, {"tipo", "persona+"}, {"oggetto", "carlo@gruppo.it"}, {"da", "Tina"}},
        {{"evento", "abbinamento"}, {"nome", "build-01"}, {"tipo", "host"}, {"codice", "K3XQ-PL7M"}},
        {{"evento", "richiesta"}, {"host", "build-01"}, {"voce", "infra/db"}, {"motivo", "migrazione notturna"}},
        {{"evento", "risposta"},
         {"voce", "infra/db"},
         {"host", "build-01"},
         {"esito", "approvata"},
         {"modo", "sessione-minuti"},
         {"da", "Tina"}},
        {{"evento", "prelievo"}, {"host", "build-01"}, {"voce", "infra/db"}, {"modo", "sessione-minuti"}},
        {{"evento", "risposta"}, {"voce", "infra/ci"}, {"host", "build-01"}, {"esito", "negata"}, {"da", "Carlo"}},
        {{"evento", "proposta"}, {"host", "build-01"}, {"azioni", {"ambito+", "persona+"}}, {"motivo", "nuovo sito"}},
        {{"evento", "proposta-esito"}, {"esito", "approvata"}, {"da", "Tina"}},
        {{"evento", "pulizia-notturna"}},
    };
    // The history starts three days before now and spreads its nine events 7919 seconds apart, so
    // the last is 8 × 7919 = 63352 seconds after the first.
    std::int64_t quando = ora - 86400 * 3;
    for (Json r : storia) {
        r["quando"] = quando;
        quando += 7919;
        b.motore->storico.push_back(r);
    }
}

// Resident memory of this process in kB (Linux), 0 elsewhere.
long residente() {
    // "VmRSS:   12345 kB" is cut after the six-character label, trimmed and split, and the first
    // word gives 12345.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& riga : f.readAll().split('\n'))
        if (riga.startsWith("VmRSS:")) return riga.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Depth-first; an invisible item with the name is passed over, but its children are still
// searched.
QQuickItem* cerca(QQuickItem* radice, const QString& nome) {
    if (radice->objectName() == nome && radice->isVisible()) return radice;
    for (QQuickItem* figlio : radice->childItems())
        if (QQuickItem* i = cerca(figlio, nome)) return i;
    return nullptr;
}

// Memory before and after the window, and the time of each frame while the home list of 200
// pending requests scrolls.
int misure() {
    banco::Banco b;
    b.gruppo();
    b.sblocca();
    // Two hundred requests make the home list long enough to scroll for all 300 steps.
    for (int i = 0; i < 200; ++i) b.richiesta("r" + std::to_string(i), "infra/voce-" + std::to_string(i));
    const long prima = residente();
    FinestraQml finestra(b.stato, b.azioni(), QStringLiteral("it_IT"));
    // Handing the root over creates the home screen, so "senzaQml" measures the screens' state
    // before the window is shown.
    finestra.radice().consegna(nullptr);
    const long senzaQml = residente();
    finestra.mostra();
    QQuickWindow* f = finestra.finestra();
    f->resize(900, 800);
    assesta(f);
    const long mostrata = residente();
    QQuickItem* elenco = cerca(f->contentItem(), QStringLiteral("elencoRichieste"));
    QElapsedTimer t;
    qint64 peggiore = 0, totale = 0;
    // A busy machine preempts a few frames: the median says what a frame costs.
    std::vector<qint64> tempi, cpu;
    // The thread's own CPU time: on a loaded machine the wall clock also counts the waits.
    auto cpuFilo = []() -> qint64 {
#if defined(Q_OS_UNIX)
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#else
        return 0;
#endif
    };
    int fotogrammi = 0;
    // Each step moves the list 40 px and times one synchronous grab; 300 steps ask for up to 12000
    // px. If the list is not found, no frames are taken.
    for (int passo = 0; passo < 300 && elenco; ++passo) {
        elenco->setProperty("contentY", elenco->property("contentY").toReal() + 40);
        t.start();
        const qint64 c0 = cpuFilo();
        f->grabWindow();
        cpu.push_back(cpuFilo() - c0);
        const qint64 ns = t.nsecsElapsed();
        // Milliseconds are truncated for the mean and the worst frame; the medians below use the
        // full nanoseconds.
        const qint64 ms = ns / 1000000;
        tempi.push_back(ns);
        peggiore = std::max(peggiore, ms);
        totale += ms;
        ++fotogrammi;
    }
    if (elenco)
        std::printf("elenco: %d righe, scorso fino a %.0f px\n", elenco->property("count").toInt(),
                    elenco->property("contentY").toReal());
    f->close();  // hides it
    QTest::qWait(200);
    // Read after a 200 ms wait, so the hidden window's memory is measured once the close has been
    // processed.
    const long nascosta = residente();
    std::printf(
        "memoria residente (kB): prima %ld, stato delle schermate senza QML %ld, finestra mostrata %ld, "
        "poi nascosta %ld\n",
        prima, senzaQml, mostrata, nascosta);
    std::printf(
        "scorrimento di 200 richieste: %d fotogrammi, media %.1f ms, il peggiore %lld ms (software, "
        "fuori schermo)\n",
        fotogrammi, fotogrammi ? double(totale) / fotogrammi : 0.0, static_cast<long long>(peggiore));
    if (!tempi.empty()) {
        std::sort(tempi.begin(), tempi.end());
        std::sort(cpu.begin(), cpu.end());
        // With 300 frames the median is element 150 of the sorted list.
        std::printf("fotogramma, CPU del filo: mediana %lld µs\n", static_cast<long long>(cpu[cpu.size() / 2] / 1000));
        qint64 somma = 0;
        for (qint64 v : tempi) somma += v;
        std::printf("fotogramma: mediana %lld µs, media %lld µs\n",
                    static_cast<long long>(tempi[tempi.size() / 2] / 1000),
                    static_cast<long long>(somma / qint64(tempi.size()) / 1000));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to an offscreen, software-rendered window only when the caller has set nothing, so
    // the pictures do not depend on a display or GPU.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--misure") return misure();
    if (argc != 2) {
        std::fprintf(stderr, "uso: olmavanti-schermate <cartella> | --misure\n");
        return 2;
    }
    const QDir cartella(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(cartella.path())) {
        std::fprintf(stderr, "cartella non creata: %s\n", argv[1]);
        return 1;
    }

    // OLMAVANTI_SCHERMATE=regex renders only the pictures whose name matches, while a screen is
    // being worked on.
    const QRegularExpression filtro(qEnvironmentVariable("OLMAVANTI_SCHERMATE"));
    banco::Banco b;
    prepara(b);
    // One instant for every picture: the time left on a card does not depend on how long the run
    // takes.
    const std::int64_t ora = adesso();
    // Each request expires a fixed number of seconds after the one instant, and azioni.adesso
    // returns that same instant, so the countdowns are the same in every picture.
    for (const auto& [id, fra] : {std::pair<const char*, int>{"r1", 254}, {"r2", 280}, {"r3", 120}, {"r4", 299}})
        if (auto it = b.motore->richieste.find(id); it != b.motore->richieste.end()) it->second->scade = ora + fra;
    AzioniApp azioni = b.azioni();
    azioni.adesso = [ora] { return ora; };
    // The error banner and the disconnected state are on for most pictures; home-vuota turns them
    // off and restores them.
    b.stato.errore = QStringLiteral("postino 503: il postino è in manutenzione");
    b.motore->collegato = false;
    // Each language gets its own window: the language is fixed when the card opens.
    int scritte = 0;
    for (const QString& lingua : {QStringLiteral("it_IT"), QStringLiteral("en_US")}) {
        FinestraQml finestra(b.stato, azioni, lingua);
        QObject* schedaAperta = nullptr;
        QObject::connect(&finestra.radice(), &Radice::apriScheda,
                         [&](const QString&, QObject* scheda, bool) { schedaAperta = scheda; });
        QQuickWindow* f = finestra.carica();
        // A window that fails to load stops the run with exit code 1.
        if (!f) return 1;
        f->show();
        const QString suffissoLingua = lingua.startsWith(QStringLiteral("en")) ? QStringLiteral("-en") : QString();

        // For example "home-richieste" in English, dark, at 800 px is saved as
        // home-richieste-en-scuro-800.png; names the filter rejects are skipped before any resize.
        auto scatta = [&](const QString& nome, bool scuro, int larghezza, int altezza) {
            if (!filtro.pattern().isEmpty() && !filtro.match(nome).hasMatch()) return;
            f->resize(larghezza, altezza);
            finestra.tema().fissa(scuro);
            assesta(f);
            const QString file = cartella.filePath(
                QStringLiteral("%1%2-%3-%4.png")
                    .arg(nome, suffissoLingua, scuro ? QStringLiteral("scuro") : QStringLiteral("chiaro"))
                    .arg(larghezza));
            if (!f->grabWindow().save(file)) {
                std::fprintf(stderr, "non scritta: %s\n", qPrintable(file));
                // Exiting at once means a run that prints its count has written every picture.
                std::exit(1);
            }
            ++scritte;
        };
        // Closing goes through the card's own "chiudi" method, and the wait lets its transition
        // end before the next picture.
        auto chiudiScheda = [&] {
            if (schedaAperta) QMetaObject::invokeMethod(schedaAperta, "chiudi");
            schedaAperta = nullptr;
            assesta(f);
        };

        // Three sizes are fixed first, whatever the loop width: 960×700 as the window opens and
        // 360×480 as the smallest it can be.
        for (bool scuro : {false, true}) {
            // The window as it opens, at its default size.
            b.stato.fase = Fase::pronto;
            // The home screen exists once the start-up code has handed the root over.
            finestra.radice().consegna(nullptr);
            for (int sezione : {0, 5}) {
                finestra.radice().home()->scegliSezione(sezione);
                scatta(QStringLiteral("finestra-sezione%1").arg(sezione), scuro, 960, 700);
                // The smallest the window can be made.
                scatta(QStringLiteral("finestra-minima-sezione%1").arg(sezione), scuro, 360, 480);
            }
            finestra.radice().home()->scegliSezione(0);
            finestra.radice().apriRichiesta(QStringLiteral("r1"), true);
            scatta(QStringLiteral("finestra-scheda"), scuro, 960, 700);
            scatta(QStringLiteral("finestra-minima-scheda"), scuro, 360, 480);
            chiudiScheda();
            // Every screen in both languages: English is a whole language of the screens, not
            // only the cards'.
            for (int larghezza : {360, 800, 1280}) {
                // Each phase change is followed by notifica so the root switches screen before the
                // picture.
                b.stato.fase = Fase::avvio;
                b.stato.notifica();
                scatta(QStringLiteral("avvio"), scuro, larghezza, 600);
                // The start-up error replaces the standing error only for "avvio-errore" and is
                // put back right after.
                const auto errore = b.stato.errore;
                b.stato.errore = QStringLiteral("avvio: la configurazione non è un oggetto JSON");
                finestra.radice().consegna(nullptr);
                scatta(QStringLiteral("avvio-errore"), scuro, larghezza, 600);
                b.stato.errore = errore;
                b.stato.fase = Fase::configurazione;
                b.stato.notifica();
                scatta(QStringLiteral("configurazione"), scuro, larghezza, 600);
                b.stato.fase = Fase::pronto;
                b.stato.notifica();
                finestra.radice().home()->scegliSezione(0);
                scatta(QStringLiteral("home-richieste"), scuro, larghezza, 900);
                finestra.radice().home()->scegliSezione(2);
                scatta(QStringLiteral("home-storico"), scuro, larghezza, 760);
                finestra.radice().home()->scegliSezione(4);
                scatta(QStringLiteral("home-chiavi"), scuro, larghezza, 500);
                finestra.radice().home()->scegliSezione(0);
                // Nothing pending, nothing to report.
                auto richieste = b.motore->richieste;
                auto proposte = b.motore->proposte;
                auto abbinamenti = b.motore->abbinamenti;
                b.motore->richieste.clear();
                b.motore->proposte.clear();
                b.motore->abbinamenti.clear();
                const auto errore2 = b.stato.errore;
                b.stato.errore.reset();
                b.motore->collegato = true;
                b.stato.notifica();
                scatta(QStringLiteral("home-vuota"), scuro, larghezza, 600);
                b.motore->richieste = richieste;
                b.motore->proposte = proposte;
                b.motore->abbinamenti = abbinamenti;
                b.stato.errore = errore2;
                b.motore->collegato = false;
                b.stato.notifica();
                finestra.radice().apriProposta(QStringLiteral("p1"), true);
                scatta(QStringLiteral("scheda-proposta"), scuro, larghezza, 900);
                chiudiScheda();
                // The std::function keeps its own copy of scatta, whose captures are references,
                // so pictures taken in the helpers still raise the scritte count.
                schermate::Scatti scatti{b, finestra, f, scatta, [f] { assesta(f); }};
                schermate::schermateGruppo(scatti, scuro, larghezza);
                schermate::schermateChiavi(scatti, scuro, larghezza);
                finestra.radice().home()->scegliSezione(0);
                for (const char* id : {"r1", "r2", "r3", "r4"}) {
                    finestra.radice().apriRichiesta(QString::fromLatin1(id), true);
                    // The 1250 px height gives room for the longest cards, such as r4 with its
                    // long item name and reason.
                    scatta(QStringLiteral("scheda-") + QString::fromLatin1(id), scuro, larghezza, 1250);
                    chiudiScheda();
                }
            }
        }
    }
    std::printf("%d schermate in %s\n", scritte, qPrintable(cartella.path()));
    return 0;
}
