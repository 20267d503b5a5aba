#include "async.h"

#include "platform/console.h"

namespace tavelo {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}
} // namespace

void launch(QCoro::Task<void>&& task)
{
    // QCoro tasks run eagerly and outlive their handle, so dropping it here is fine.
    guarded(std::move(task));
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportUncaught(std::exception_ptr error)
{
    Console::writeLine(QStringLiteral("Unhandled error: ") + errorText(error));
}

} // namespace tavelo
