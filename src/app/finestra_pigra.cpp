/*
 * Puts off building the real main window, which comes from a separately loaded screens module,
 * until something needs it, and answers the FinestraPrincipale calls itself meanwhile. A visible
 * start builds at once. A hidden one waits until mostra, apriRichiesta or apriProposta calls
 * _carica, which builds the window hidden and replays any notifications already given to
 * consegnaRadice. A failed build is remembered in _fallita, and after that every call does
 * nothing.
 */
#include "app/finestra_pigra.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace olmavanti {

namespace {
Q_LOGGING_CATEGORY(logPigra, "olmavanti.finestra")
}

FinestraPigra::FinestraPigra(AppStato& stato, bool nascosta, Costruttore costruttore)
    : _stato(stato), _costruttore(std::move(costruttore)) {
    // A null result sets _fallita here as well, so a failed visible start is not retried later by
    // _carica.
    if (!nascosta && _costruttore) {
        _vera.reset(_costruttore(_stato, false));
        _fallita = !_vera;
    }
}

FinestraPigra::~FinestraPigra() = default;

FinestraPrincipale* FinestraPigra::_carica() {
    // Builds at most once. Once a window exists, after a failed attempt, or with no constructor,
    // it returns what it has, which is nullptr in the last two cases.
    if (_vera || _fallita || !_costruttore) return _vera.get();
    // Built hidden: the call that needed it shows it.
    _vera.reset(_costruttore(_stato, true));
    if (!_vera) {
        _fallita = true;
        return nullptr;
    }
    // Notifications handed over before the window existed are delivered now, so a late window
    // still gets its root screen.
    if (_notifiche) _vera->consegnaRadice(*_notifiche);
    return _vera.get();
}

void FinestraPigra::mostra() {
    if (auto* f = _carica()) f->mostra();
}

void FinestraPigra::apriRichiesta(const QString& id) {
    if (auto* f = _carica()) f->apriRichiesta(id);
}

void FinestraPigra::apriProposta(const QString& id) {
    if (auto* f = _carica()) f->apriProposta(id);
}

void FinestraPigra::consegnaRadice(Notifiche& notifiche) {
    _notifiche = &notifiche;
    if (_vera) _vera->consegnaRadice(notifiche);
}

FinestraPigra::Costruttore FinestraPigra::dalModulo() {
    return [](AppStato& stato, bool nascosta) -> FinestraPrincipale* {
        const QDir qui(QCoreApplication::applicationDirPath());
        QString percorso;
        for (const QString& candidato : {qui.filePath(QStringLiteral("olmavanti_schermi.so")),
                                         qui.filePath(QStringLiteral("../lib/olmavanti/olmavanti_schermi.so"))}) {
            if (QFileInfo::exists(candidato)) {
                percorso = QDir::cleanPath(candidato);
                break;
            }
        }
        if (percorso.isEmpty()) {
            qCWarning(logPigra) << "le schermate non ci sono accanto a" << qui.path() << ": niente finestra";
            return nullptr;
        }
        // Stays loaded for the whole run: the window lives until the end.
        auto* modulo = new QLibrary(percorso);
        modulo->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using Prepara = FinestraPrincipale* (*)(AppStato&, bool);
        auto prepara = reinterpret_cast<Prepara>(modulo->resolve("olmavanti_preparaFinestra"));
        if (!prepara) {
            qCWarning(logPigra).noquote() << "schermate non caricate:" << modulo->errorString();
            delete modulo;
            return nullptr;
        }
        qCInfo(logPigra).noquote() << "schermate caricate da" << percorso;
        return prepara(stato, nascosta);
    };
}

}  // namespace olmavanti
