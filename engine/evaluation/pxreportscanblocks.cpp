/*
 * Replaces each scan block in a report text with its body repeated once per row of a data source.
 * One forward pass finds the block's two markers, looks up the source by name, walks its rows and
 * hands a copy of the body to the caller's callback while the source stands on that row. The
 * search position only moves forward, so inserted row text is not searched for blocks again.
 */
#include "engine/evaluation/pxreportscanblocks.h"

#include <QString>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluatedtext.h"
#include "engine/evaluation/pxreportreferenceresolver.h"

bool PXReportScanBlocks::expand(PXReportEvaluatedText &text, PXReportDef *def, PXReportRenderContext *context,
                                const std::function<bool(PXReportEvaluatedText &row)> &expandRow)
{
    static const QString scanPrefix = QStringLiteral("$SCAN{");
    static const QString endPrefix = QStringLiteral("$ENDSCAN{");
    if (!text.text().contains(scanPrefix) || !text.text().contains(endPrefix))
        return true;

    bool result = true;
    int from = 0;
    for (int pass = 0; pass < MaxBlocks; ++pass) {
        const int start = text.indexOf(scanPrefix, from);
        if (start < 0)
            break;
        const int argumentEnd = text.text().indexOf(QLatin1Char('}'), start + scanPrefix.size());
        if (argumentEnd < 0)
            break;
        const int end = text.indexOf(endPrefix, argumentEnd + 1);
        if (end < 0)
            break;
        const int blockEnd = text.text().indexOf(QLatin1Char('}'), end + endPrefix.size());
        if (blockEnd < 0)
            break;
        // The source and the end are the definition's; the rows in between may hold values.
        if (!text.isWritten(start, argumentEnd + 1) || !text.isWritten(end, blockEnd + 1)) {
            // Steps over this prefix alone, not the whole span, so that a block the definition
            // wrote further on is still found.
            from = start + scanPrefix.size();
            continue;
        }

        QString argument = text.text().mid(start + scanPrefix.size(), argumentEnd - start - scanPrefix.size());
        const PXReportEvaluatedText body = text.mid(argumentEnd + 1, end - argumentEnd - 1);
        QChar flag;
        // "Items,U" gives the flag U and, with two characters chopped, the source "Items"; without
        // a comma the flag stays null and no query is rerun.
        if (argument.contains(QLatin1Char(','))) {
            flag = argument.at(argument.size() - 1);
            argument.chop(2);
        }
        PXReportDataSource *source = (argument.isEmpty() || !def) ? nullptr : def->dataSource(argument);
        if (!source) {
            // Left as written; the search goes on after it.
            from = blockEnd + 1;
            continue;
        }

        // Keeps the row before the refresh and the seek below, as both can move the source.
        PXReportRowKeeper keeper;
        keeper.keep(source);
        if (flag == QLatin1Char('U')) {
            source->evaluate(context);
            source->update();
        }
        source->seek(-1);
        PXReportEvaluatedText expansion;
        int rows = 0;
        while (source->next()) {
            // Past the bound the walk ends, but the copies made so far still replace the block.
            if (++rows > MaxRows) {
                result = false;
                break;
            }
            PXReportEvaluatedText copy = body;
            result = expandRow(copy);
            expansion.append(copy);
        }
        keeper.restore();
        // A source without rows leaves the expansion empty, so the whole block vanishes, markers
        // included.
        text.replace(start, blockEnd + 1 - start, expansion);
        from = start + expansion.text().size();
    }
    return result;
}
