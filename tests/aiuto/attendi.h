#pragma once
// Blocking wait for a task in tests. QCoro::waitFor never returns when the task throws; this
// one rethrows the task's exception to the caller.
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace olmavanti::prove {

template <typename T>
T attendi(QCoro::Task<T>&& compito) {
    std::exception_ptr errore;
    if constexpr (std::is_void_v<T>) {
        auto involucro = [](QCoro::Task<void> c, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                co_await std::move(c);
            } catch (...) {
                e = std::current_exception();
            }
        };
        QCoro::waitFor(involucro(std::move(compito), errore));
        if (errore) std::rethrow_exception(errore);
    } else {
        auto involucro = [](QCoro::Task<T> c, std::exception_ptr& e) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(c);
            } catch (...) {
                e = std::current_exception();
                co_return std::nullopt;
            }
        };
        std::optional<T> r = QCoro::waitFor(involucro(std::move(compito), errore));
        if (errore) std::rethrow_exception(errore);
        return std::move(*r);
    }
}

}  // namespace olmavanti::prove
