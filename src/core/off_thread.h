#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace tavelo {

// Runs `work` on Qt's global thread pool and resumes the awaiting coroutine on its own thread
// with the result. An exception thrown by `work` is rethrown to the awaiter, whatever its type
// (QFuture would only carry QException subclasses). `work` must own everything it touches:
// capture by value, never references into page state. Callers: pass a named lambda
// (co_await offThread(std::move(work))), not one written inside the co_await, when it
// captures anything with a destructor (see below).
template <typename F> auto offThread(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    auto job = [work = std::move(work)]() mutable {
        Outcome out;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                out.value.emplace(true);
            } else {
                out.value.emplace(work());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    // Named, not a temporary inside the co_await: GCC 12 destroys a temporary with captures
    // that appears in a co_await expression twice (a double free of whatever it captured).
    QFuture<Outcome> future = QtConcurrent::run(std::move(job));
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

} // namespace tavelo
