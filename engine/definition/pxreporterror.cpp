/*
 * Stores the latest failure; an empty message still stores its code.
 */
#include "engine/definition/pxreporterror.h"

void PXReportError::setError(const QString &message, int code)
{
    m_code = code;
    m_message = message;
    m_error = !message.isEmpty();
}
