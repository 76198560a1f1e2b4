#ifndef PXREPORTTEXTDATA_H
#define PXREPORTTEXTDATA_H

#include <QColor>
#include <QFont>
#include <QString>

#include "engine/items/pxreportitemdata.h"

class QTextDocument;

// The data record of a rich-text item. The record owns the item's text document.
class PXReportTextData : public PXReportItemData
{
public:
    PXReportTextData();
    ~PXReportTextData() override;

    PXReportTextData(const PXReportTextData &) = delete;
    PXReportTextData &operator=(const PXReportTextData &) = delete;

    QTextDocument *document = nullptr;
    bool useFont = true;          // the item's font and colour become the document's defaults
    bool defPosAndSize = false;   // only the text-document report form reads it
    bool sizeFix = false;         // the document gets the item's whole size as its page size
    bool plain = false;           // the content is plain text, turned into one paragraph
    bool markdown = false;        // kept as read
    QColor forecolor = QColor(Qt::black);
    QString documentText;         // the content as stored (a template before evaluation)
    QFont font;
};

#endif // PXREPORTTEXTDATA_H
