#ifndef PXREPORTTABLEOFCONTENTS_H
#define PXREPORTTABLEOFCONTENTS_H

#include <QList>

class PXReportOptions;
struct PXReportTocEntry;

// The table-of-contents entries of a director's renderings and the file they are written to. Each
// rendering (the counting pass, the second pass, every copy) adds its entries after those kept so
// far and writes its own; the director clears them after a second pass.
class PXReportTableOfContents
{
public:
    PXReportTableOfContents() = default;
    ~PXReportTableOfContents();

    PXReportTableOfContents(const PXReportTableOfContents &) = delete;
    PXReportTableOfContents &operator=(const PXReportTableOfContents &) = delete;

    // A rendering begins: its entries follow those kept, and its counter starts again.
    void beginRendering();
    // Counts a finished section; its entry, when one is kept, is added.
    void add(PXReportTocEntry *entry);
    const QList<PXReportTocEntry *> &entries() const { return m_entries; }
    // Sections finished in this rendering.
    int counter() const { return m_counter; }
    // The last entry's section ended its page.
    void markPageEnded();
    // Appends this rendering's entries to the file the options name, when they ask for one; the
    // file always lives in the temporary folder. False when nothing was written.
    bool write(const PXReportOptions &options) const;
    void clear();

private:
    QList<PXReportTocEntry *> m_entries;
    int m_counter = 0;
    // The first entry of the current rendering.
    int m_firstEntry = 0;
};

#endif // PXREPORTTABLEOFCONTENTS_H
