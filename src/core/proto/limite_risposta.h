#pragma once
// A bound on what a server may send: the reply is aborted as soon as it announces or delivers more
// than the limit, so a hostile server cannot fill the memory. Header-only: only modules that link
// Qt Network include it.
#include <QNetworkReply>
#include <QObject>
#include <memory>

namespace olmavanti {

// Watches `r`; after it finishes, `*superato` tells whether it was cut at the limit.
inline std::shared_ptr<bool> limitaRisposta(QNetworkReply* r, qint64 massimo) {
    auto superato = std::make_shared<bool>(false);
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, massimo, superato](qint64 ricevuti, qint64 totale) {
        if (*superato || (ricevuti <= massimo && totale <= massimo)) return;
        *superato = true;
        r->abort();
    });
    return superato;
}

}  // namespace olmavanti
