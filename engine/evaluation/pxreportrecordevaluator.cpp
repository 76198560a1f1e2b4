/*
 * Settles what a run has to know at a record by turning a text into a value through m_evaluator
 * and storing the outcome in the group, variable or item it was given. For groups and variables, a
 * text that holds "<%" is evaluated as a script and any other is looked up as one data reference.
 * Conditions go another way: the director's tokens are tried first, and only then is the text run
 * as code. Some tokens step to the next record, so evaluating a condition twice is not the same as
 * evaluating it once.
 */
#include "engine/evaluation/pxreportrecordevaluator.h"

#include <QDate>
#include <QVariant>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/items/pxreportitem.h"
#include "engine/render/pxreportdirector.h"

namespace {

// Text is cut to its first ten characters, so a time after the date is ignored: "2024-03-15 10:20"
// reads as 15 March 2024. What cannot be read gives an invalid date.
QDate valueAsDate(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        return QDate::fromString(value.toString().trimmed().left(10), Qt::ISODate);
    }
}

} // namespace

PXReportRecordEvaluator::PXReportRecordEvaluator(PXReportEvaluator &evaluator) : m_evaluator(evaluator) {}

// False means a null group or a failed script. A reference that does not resolve still returns
// true and gives the group the value "NULL".
bool PXReportRecordEvaluator::evaluateGroupExpression(PXReportGroup *group)
{
    if (!group)
        return false;
    const QString expression = group->groupExpression();
    if (expression.contains(QLatin1String("<%"))) {
        // A group value is compared, not printed: a failing script fails the group, and the
        // director says so.
        const PXReportEvaluator::TextUse use(m_evaluator, false);
        QString copy = expression;
        const bool result = m_evaluator.evaluate(copy);
        group->update(copy);
        return result;
    }

    // For 2024-03-15 the four forms give 2024, 3, 11 and 5 (a Friday). Only that number is kept,
    // so under "$MONTH{" March 2023 and March 2024 have the same value, 3.
    static const struct {
        const char *prefix;
        int part; // 0 year, 1 month, 2 week, 3 day of week
    } dateForms[] = {{"$YEAR{", 0}, {"$MONTH{", 1}, {"$WEEK{", 2}, {"$DAY{", 3}};
    QVariant value;
    bool resolved = false;
    bool matchedDateForm = false;
    for (const auto &form : dateForms) {
        const QLatin1String prefix(form.prefix);
        if (!expression.startsWith(prefix))
            continue;
        matchedDateForm = true;
        const int close = expression.indexOf(QLatin1Char('}'), prefix.size());
        // Without a closing brace the whole rest of the text is taken as the reference.
        const QString inner = close < 0 ? expression.mid(prefix.size()) : expression.mid(prefix.size(), close - prefix.size());
        resolved = m_evaluator.dataSourceValue(inner, value);
        if (resolved) {
            const QDate date = valueAsDate(value);
            // Stays 0 for an empty or unreadable date, a number that no valid date gives for any
            // of the four parts.
            int number = 0;
            if (date.isValid()) {
                switch (form.part) {
                case 0:
                    number = date.year();
                    break;
                case 1:
                    number = date.month();
                    break;
                case 2:
                    // Weeks follow ISO 8601, so 30 December 2024 already counts as week 1.
                    number = date.weekNumber();
                    break;
                default:
                    number = date.dayOfWeek();
                    break;
                }
            }
            value = number;
        }
        break;
    }
    if (!matchedDateForm)
        resolved = m_evaluator.dataSourceValue(expression, value);
    group->update(resolved ? value.toString() : QStringLiteral("NULL"));
    return true;
}

bool PXReportRecordEvaluator::evaluateVariable(PXReportVariable *variable)
{
    if (!variable)
        return false;
    const QString expression = variable->expression();
    QVariant value;
    bool resolved = false;
    bool current = true;
    if (!expression.contains(QLatin1String("<%"))) {
        resolved = m_evaluator.dataSourceValue(expression, value);
        if (resolved) {
            // The last source belongs to the lookup just made, so it has to be read before
            // anything else is resolved.
            variable->setDataSource(m_evaluator.lastDataSource());
            current = m_evaluator.lastDataSource() == m_evaluator.currentDataSource();
        }
    } else {
        // A failing script leaves the variable as it was; varErrorAlert makes that the run's error.
        const PXReportEvaluator::TextUse use(m_evaluator, false);
        QString copy = expression;
        resolved = m_evaluator.evaluate(copy);
        // The script's text is turned into a number; text that is not one becomes 0.
        value = copy.trimmed().toDouble();
    }
    const PXReportDef *def = m_evaluator.reportDef();
    // With the option set, a variable fed by another source than the current one keeps its value,
    // yet the method still returns true. A script always counts as current.
    if (resolved && (!def || !def->options().updateOnlyCurrentDataSourceVariables() || current))
        variable->update(value);
    return resolved;
}

bool PXReportRecordEvaluator::directorToken(const QString &expression, bool &result)
{
    PXReportDirector *director = m_evaluator.director();
    if (!director)
        return false;
    // Tokens must match exactly, including case. The row number is tested as it stands: row 1
    // makes "@EVEN" true and row 0 makes "@ODD" true.
    if (expression == QLatin1String("%2") || expression == QLatin1String("@EVEN")) {
        result = director->currentRow() % 2 != 0;
    } else if (expression == QLatin1String("!%2") || expression == QLatin1String("@ODD")) {
        result = director->currentRow() % 2 == 0;
    } else if (expression == QLatin1String("@ISFINISHED")) {
        result = director->flag(0);
    } else if (expression == QLatin1String("@ISNOTFINISHED")) {
        result = !director->flag(0);
    } else if (expression == QLatin1String("@SKIP_NEXT") || expression == QLatin1String("@NEXT")
               || expression == QLatin1String("@NEXT_FALSE") || expression == QLatin1String("@NEXT_TRUE")) {
        // These tokens move the current source as a side effect. Only "@NEXT_TRUE" can answer
        // true, and only when there was a next record; at the end of the data each of them marks
        // the run as finished.
        result = false;
        if (!director->nextRecord(director->currentDataSource())) {
            director->setFinished(true);
        } else if (expression == QLatin1String("@NEXT_TRUE")) {
            director->evaluateDetailItems();
            director->updateVariables();
            result = true;
        }
    } else if (expression == QLatin1String("@DS2")) {
        const PXReportSection *detail = director->currentDetail();
        const QString id = detail ? detail->dataSourceId2() : QString();
        const PXReportDef *def = m_evaluator.reportDef();
        PXReportDataSource *second = (id.isEmpty() || !def) ? nullptr : def->dataSource(id);
        result = second && second->isAvailable();
    } else {
        return false;
    }
    return true;
}

bool PXReportRecordEvaluator::evaluateLogicalExpression(const QString &expression)
{
    // An empty condition holds. evaluateItemPrintWhen() does not rely on this: it handles an empty
    // text itself.
    if (expression.isEmpty())
        return true;
    bool token = false;
    if (directorToken(expression, token))
        return token;
    // A condition that fails is false, not an error of the run.
    const PXReportEvaluator::TextUse use(m_evaluator, false);
    QString copy = expression;
    if (!m_evaluator.evaluateCode(copy))
        return false;
    if (copy == QLatin1String("1") || copy == QLatin1String("true"))
        return true;
    if (copy == QLatin1String("0") || copy == QLatin1String("false"))
        return false;
    // Stays false unless evaluateToBool() sets it, since that call's own return value is not
    // looked at.
    bool value = false;
    m_evaluator.evaluateToBool(copy, value);
    return value;
}

bool PXReportRecordEvaluator::evaluateItemPrintWhen(PXReportItem *item)
{
    if (!item)
        return false;
    const QString condition = item->printWhen();
    // Without a condition, whether the item is empty decides.
    const bool printable = condition.isEmpty() ? !item->isEmpty() : m_evaluator.evaluateLogicalExpression(condition);
    item->setPrintable(printable);
    // The item's script runs only for an item that prints, and after the flag is set. The method
    // returns the decision made before the script ran.
    if (printable)
        item->executeScript(&m_evaluator);
    return printable;
}
