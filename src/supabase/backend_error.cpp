/*
 * Builds BackendError values and their text form, plus the fixed kinds of failure that never got
 * an HTTP answer (status 0).
 */
#include "backend_error.h"

namespace supabase {

// m_what is declared last, so toString here sees every other field already set; what() returns
// this stored UTF-8 copy.
BackendError::BackendError(int status, QString code, QString message, QString details, QString hint)
    : m_status(status), m_code(std::move(code)), m_message(std::move(message)), m_details(std::move(details)),
      m_hint(std::move(hint)), m_what(toString().toUtf8())
{
}

QString BackendError::toString() const
{
    return QStringLiteral("BackendError(status: %1, code: %2, message: %3, details: %4, hint: %5)")
        .arg(QString::number(m_status), m_code, m_message, m_details, m_hint);
}

BackendError BackendError::network(const QString& message)
{
    return BackendError(0, QStringLiteral("network"), message);
}

BackendError BackendError::timeout(const QString& message)
{
    return BackendError(0, QStringLiteral("timeout"), message);
}

BackendError BackendError::notInitialized()
{
    return BackendError(
        0, QStringLiteral("not_initialized"),
        QStringLiteral("The backend client is not initialized; call Supabase::initialize first"));
}

// Both codes count only with status 404; the same code under any other status does not.
bool BackendError::isMissingFunction() const
{
    return m_status == 404 && (m_code == QLatin1String("PGRST202") || m_code == QLatin1String("42883"));
}

} // namespace supabase
