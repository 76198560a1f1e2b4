#ifndef ITEMREADING_H
#define ITEMREADING_H

// Header only: the support library does not link the engine.

#include <QList>
#include <QString>

#include "engine/items/pxreportitem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"

// Reads item elements into the page header (50 mm high) of the definition and returns its items, or nothing
// when the document does not read.
inline QList<PXReportItem *> readPageHeaderItems(PXReportDef &def, const QString &elements)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QStringLiteral("<PXReport version=\"2.0\"><pageheader height=\"50\">") + elements
                           + QStringLiteral("</pageheader></PXReport>"));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    if (!source.load(&reader) || !def.pageHeader())
        return {};
    return def.pageHeader()->items();
}

// The one item the element reads into, or null when it reads into anything else.
inline PXReportItem *readSingleItem(PXReportDef &def, const QString &element, int itemType = 0)
{
    const QList<PXReportItem *> items = readPageHeaderItems(def, element);
    if (items.size() != 1 || (itemType != 0 && items.first()->itemType() != itemType))
        return nullptr;
    return items.first();
}

#endif // ITEMREADING_H
