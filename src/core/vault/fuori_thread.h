#pragma once
// Pure CPU work on the thread pool, awaited on the event loop; an exception comes back to the
// awaiting coroutine unchanged.
//   auto futuro = fuoriThread(std::move(lavoro));   // a named local: g++ 12 mishandles
//   T valore = esitoDi(co_await futuro);            // temporaries inside co_await expressions
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <utility>

namespace olmavanti {

template <class T>
struct EsitoFuori {
    std::shared_ptr<T> valore;
    std::exception_ptr errore;
};

template <class F>
auto fuoriThread(F lavoro) {
    using T = decltype(lavoro());
    return QtConcurrent::run([lavoro = std::move(lavoro)]() mutable {
        EsitoFuori<T> e;
        try {
            e.valore = std::make_shared<T>(lavoro());
        } catch (...) {
            e.errore = std::current_exception();
        }
        return e;
    });
}

template <class T>
T esitoDi(EsitoFuori<T> e) {
    if (e.errore) std::rethrow_exception(e.errore);
    return std::move(*e.valore);
}

}  // namespace olmavanti
