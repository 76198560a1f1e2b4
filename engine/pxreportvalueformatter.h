#ifndef PXREPORTVALUEFORMATTER_H
#define PXREPORTVALUEFORMATTER_H

#include <QChar>
#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QVariant>

// Turns a typed value into the text a field prints. Localized numbers follow the locale given to
// the formatter, else the locale of the report run on this thread (RunLocale), else the default.
class PXReportValueFormatter
{
    Q_DECLARE_TR_FUNCTIONS(PXReportValueFormatter)

public:
    // The locale of a report run on the thread that runs it, for as long as the object lives; runs on
    // other threads and the process's default locale are untouched.
    class RunLocale
    {
    public:
        explicit RunLocale(const QLocale &locale);
        ~RunLocale();
        RunLocale(const RunLocale &) = delete;
        RunLocale &operator=(const RunLocale &) = delete;

        // The innermost run locale of this thread; null outside a run that has one.
        static const QLocale *current();

    private:
        QLocale m_locale;
        const QLocale *m_previous = nullptr;
    };

    PXReportValueFormatter(int dataType, const QVariant &value);

    int dataType() const { return m_dataType; }
    void setDataType(int dataType) { m_dataType = dataType; }
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value) { m_value = value; }
    bool formatNumbers() const { return m_formatNumbers; }
    void setFormatNumbers(bool on) { m_formatNumbers = on; }
    bool localized() const { return m_localized; }
    void setLocalized(bool on) { m_localized = on; }
    int fieldWidth() const { return m_fieldWidth; }
    void setFieldWidth(int width) { m_fieldWidth = width; }
    char formatChar() const { return m_formatChar; }
    void setFormatChar(char format) { m_formatChar = format; }
    int precision() const { return m_precision; }
    void setPrecision(int precision) { m_precision = precision; }
    QChar fillChar() const { return m_fillChar; }
    void setFillChar(QChar fill) { m_fillChar = fill; }
    bool blankIfZero() const { return m_blankIfZero; }
    void setBlankIfZero(bool on) { m_blankIfZero = on; }
    int width() const { return m_width; }
    void setWidth(int width) { m_width = width; }
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString &format) { m_dateFormat = format; }
    QString templateText() const { return m_template; }
    void setTemplateText(const QString &text) { m_template = text; }
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment) { m_alignment = alignment; }
    // The locale of localized numbers (see above).
    QLocale locale() const;
    void setLocale(const QLocale &locale);

    // Sets text by the data type; img and cust leave it as it was.
    void format(QString &text) const;

private:
    int m_dataType;
    QVariant m_value;
    bool m_formatNumbers = false;
    bool m_localized = false;
    int m_fieldWidth = 0;
    char m_formatChar = 'f';
    int m_precision = -1;
    QChar m_fillChar = QLatin1Char(' ');
    bool m_blankIfZero = false;
    int m_width = 0;
    QString m_dateFormat;
    QString m_template;
    int m_alignment = 0x1; // Qt::AlignLeft
    QLocale m_locale;
    bool m_hasLocale = false;
};

#endif // PXREPORTVALUEFORMATTER_H
