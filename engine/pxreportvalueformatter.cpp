#include "engine/pxreportvalueformatter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "engine/pxreporttypedvalue.h"

namespace {

thread_local const QLocale *t_runLocale = nullptr;

} // namespace

PXReportValueFormatter::RunLocale::RunLocale(const QLocale &locale)
    : m_locale(locale)
    , m_previous(t_runLocale)
{
    t_runLocale = &m_locale;
}

PXReportValueFormatter::RunLocale::~RunLocale()
{
    t_runLocale = m_previous;
}

const QLocale *PXReportValueFormatter::RunLocale::current()
{
    return t_runLocale;
}

PXReportValueFormatter::PXReportValueFormatter(int dataType, const QVariant &value)
    : m_dataType(dataType)
    , m_value(value)
{
}

QLocale PXReportValueFormatter::locale() const
{
    if (m_hasLocale)
        return m_locale;
    if (const QLocale *run = RunLocale::current())
        return *run;
    return QLocale();
}

void PXReportValueFormatter::setLocale(const QLocale &locale)
{
    m_locale = locale;
    m_hasLocale = true;
}

namespace {

// No field prints wider than this, nor with more decimals: the widths come from the definition,
// and a corrupt one asking for billions of characters would exhaust memory or abort.
constexpr int MaxFormattedWidth = 1024;

int bounded(int value)
{
    return qBound(-MaxFormattedWidth, value, MaxFormattedWidth);
}

// A count given in a unit ("s", "z", "m" or "h", tested in that order) as a time after midnight.
QTime timeFromCount(qint64 count, const QString &unit)
{
    const QTime midnight(0, 0, 0);
    // Only the time of day matters, so reduce first: the additions then never overflow.
    if (unit.contains(QLatin1Char('s')))
        return midnight.addSecs(int(count % 86400));
    if (unit.contains(QLatin1Char('z')))
        return midnight.addMSecs(int(count % 86400000));
    if (unit.contains(QLatin1Char('m')))
        return midnight.addSecs(int((count % 1440) * 60));
    if (unit.contains(QLatin1Char('h')))
        return midnight.addSecs(int((count % 24) * 3600));
    return midnight;
}

// What QString::arg gives for "%L1" under the locale as the default: the locale's digits, signs and
// group separators; a width right-aligns (negative: left-aligns) with the fill, zeros going between
// the sign and the digits.
QString localizedNumber(const QLocale &locale, double value, int fieldWidth, char format, int precision, QChar fill)
{
    QString text = locale.toString(value, format, precision);
    const int room = qAbs(fieldWidth) - text.size();
    if (room <= 0)
        return text;
    if (fieldWidth > 0 && fill == QLatin1Char('0')) {
        const bool signed_ = text.startsWith(locale.negativeSign()) || text.startsWith(locale.positiveSign());
        text.insert(signed_ ? 1 : 0, QString(room, locale.zeroDigit()));
        return text;
    }
    const QString padding(room, fill);
    return fieldWidth > 0 ? padding + text : text + padding;
}

} // namespace

void PXReportValueFormatter::format(QString &text) const
{
    switch (m_dataType) {
    case PXReportTypedValue::Txt:
        text = m_value.toString();
        break;
    case PXReportTypedValue::Num:
        if (m_blankIfZero && m_value.toDouble() == 0) {
            text.clear();
        } else if (m_formatNumbers && m_localized) {
            text = localizedNumber(locale(), m_value.toDouble(), bounded(m_fieldWidth), m_formatChar,
                                   qMin(m_precision, MaxFormattedWidth), m_fillChar);
        } else if (m_formatNumbers) {
            // A negative field width pads on the right; negative precisions are Qt's defaults.
            text = QStringLiteral("%1").arg(m_value.toDouble(), bounded(m_fieldWidth), m_formatChar,
                                            qMin(m_precision, MaxFormattedWidth), m_fillChar);
        } else {
            text = m_value.toString();
        }
        break;
    case PXReportTypedValue::Date:
        text = m_value.toDate().toString(m_dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd") : m_dateFormat);
        break;
    case PXReportTypedValue::DateTime:
        text = m_value.toDateTime().toString(m_dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                                    : m_dateFormat);
        break;
    case PXReportTypedValue::Time: {
        const int bar = m_dateFormat.indexOf(QLatin1Char('|'));
        if (bar < 0) {
            text = m_value.toTime().toString(m_dateFormat);
        } else {
            const QString timeFormat = m_dateFormat.left(bar).trimmed();
            const QString unit = m_dateFormat.mid(bar + 1).section(QLatin1Char('|'), 0, 0).trimmed();
            text = timeFromCount(m_value.toLongLong(), unit).toString(timeFormat);
        }
        break;
    }
    case PXReportTypedValue::Bool:
        text = m_value.toBool() ? tr("true") : tr("false");
        break;
    default:
        break;
    }

    if (!m_template.isEmpty() && m_template.contains(QLatin1Char('%'))) {
        QString filled = m_template;
        filled.replace(QLatin1String("%1"), text);
        text = filled;
    }

    if (m_width >= 1) {
        const int width = bounded(m_width);
        if (m_alignment & 0x1)
            text = text.leftJustified(width, m_fillChar);
        else if (m_alignment & 0x2)
            text = text.rightJustified(width, m_fillChar);
    }
}
