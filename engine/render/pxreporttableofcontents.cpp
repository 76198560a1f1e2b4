/*
 * Keeps the table-of-contents entries of successive renderings in one list, which owns them, and
 * appends those of the current rendering to a tab-separated file. beginRendering() must come
 * before a rendering's first section, because it marks where that rendering's entries start.
 */
#include "engine/render/pxreporttableofcontents.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include "engine/definition/pxreportoptions.h"
#include "engine/render/pxreporttocentry.h"

PXReportTableOfContents::~PXReportTableOfContents()
{
    qDeleteAll(m_entries);
}

void PXReportTableOfContents::beginRendering()
{
    m_counter = 0;
    m_firstEntry = m_entries.size();
}

void PXReportTableOfContents::add(PXReportTocEntry *entry)
{
    // A null entry is still counted, so the counter can run ahead of the entries added in this
    // rendering.
    if (entry)
        m_entries.append(entry);
    ++m_counter;
}

void PXReportTableOfContents::markPageEnded()
{
    if (!m_entries.isEmpty())
        m_entries.last()->endedPage = true;
}

void PXReportTableOfContents::clear()
{
    qDeleteAll(m_entries);
    m_entries.clear();
    m_counter = 0;
    // Reset with the list; a start left beyond its end would make write() pass over new entries.
    m_firstEntry = 0;
}

bool PXReportTableOfContents::write(const PXReportOptions &options) const
{
    if (!options.tocGen())
        return false;
    // The file always lives in the temporary folder, whatever the definition writes.
    const QString tempFolder = QDir::cleanPath(QDir::tempPath());
    // Cleaning resolves the dots before the comparison: under /tmp, "a/../toc.txt" becomes
    // /tmp/toc.txt and is accepted, while "../toc.txt" becomes /toc.txt and is refused.
    const QString fileName = QDir::cleanPath(tempFolder + QLatin1Char('/') + options.tocFile());
    if (!fileName.startsWith(tempFolder + QLatin1Char('/')))
        return false;
    QFile file(fileName);
    // Asked before opening, because opening for append creates the file and the column titles go
    // only into a new one.
    bool isNew = !file.exists();
    if (!isNew && options.tocReset()) {
        file.remove();
        isNew = true;
    }
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    if (QTextCodec *codec = QTextCodec::codecForName(options.encoding().toLatin1()))
        stream.setCodec(codec);
    const QChar tab(QLatin1Char('\t'));
    if (isNew)
        stream << "index" << tab << "groupLevel" << tab << "description" << tab << "pageNumber" << tab
               << "globalPageNumber" << '\n';
    const QList<int> types = options.tocSectionTypes();
    for (int i = m_firstEntry; i < m_entries.size(); ++i) {
        const PXReportTocEntry *entry = m_entries.at(i);
        if (!types.contains(entry->sectionType))
            continue;
        // A header of a group at level 0 has entry level 1 and is written as 2.
        stream << entry->index << tab << entry->level + 1 << tab << entry->title << tab << entry->pageNumber << tab
               << entry->globalPageNumber << '\n';
    }
    return true;
}
