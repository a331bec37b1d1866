#pragma once
// Single-instance guard: a lock file held for the whole run and a signal file that a second
// start writes to ask the running instance to show its window.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QFileSystemWatcher;

namespace olmavanti {

class IstanzaUnica {
public:
    // True when this process now holds the guard; false when another instance holds it and
    // has been asked to show itself. `mostra` is called for each later request to show.
    static QCoro::Task<bool> prendi(QString cartella, std::function<void()> mostra);

    static inline const char* kBlocco = "istanza.blocco";
    static inline const char* kRichiesta = "mostra.richiesta";

private:
    static inline int _blocco = -1;
    static inline QFileSystemWatcher* _ascolto = nullptr;
};

}  // namespace olmavanti
