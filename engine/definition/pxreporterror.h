#ifndef PXREPORTERROR_H
#define PXREPORTERROR_H

#include <QString>

// The one error record of a report definition. Every part of the engine writes its failure here;
// the last write wins, and an empty message clears the flag.
class PXReportError
{
public:
    PXReportError() = default;

    void setError(const QString &message, int code = -1);

    bool isError() const { return m_error; }
    bool isOK() const { return !m_error; }
    int errorCode() const { return m_code; }
    QString errorMessage() const { return m_message; }

private:
    bool m_error = false;
    int m_code = 0;
    QString m_message;
};

#endif // PXREPORTERROR_H
