#pragma once
// Opens a web page in the system's browser.
#include <QCoro/QCoroTask>
#include <QString>

namespace olmavanti {

class ApriPagina {
public:
    // False, starting nothing, unless the scheme is http or https; otherwise true when the
    // system's opener ended with exit code 0.
    static QCoro::Task<bool> apri(QString indirizzo);
};

}  // namespace olmavanti
