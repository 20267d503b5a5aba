#pragma once

#include <QEventLoop>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Runs a task that nobody awaits (a click, a timer tick). An error it raises ends up in the
// console's report of uncaught errors; the application keeps running.
void launch(QCoro::Task<void>&& task);

// "Unhandled error: …" on the console.
void reportUncaught(std::exception_ptr error);

// The text of an error for a console line: what() of a standard exception, "unknown error"
// otherwise.
QString errorText(std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done,
                         QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
struct Nothing {};
} // namespace detail

// Runs a task to its end in a nested event loop and gives its result or rethrows its error.
// (QCoro::waitFor never returns when the task throws.) For start-up and tests only.
template <typename T> T waitFor(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    using Stored = std::conditional_t<std::is_void_v<T>, detail::Nothing, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<detail::Nothing> {
            co_await std::move(t);
            co_return detail::Nothing{};
        };
        detail::settle<detail::Nothing>(wrapped(std::move(task)), result, error, done, loop);
    } else {
        detail::settle<T>(std::move(task), result, error, done, loop);
    }
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace tavelo
