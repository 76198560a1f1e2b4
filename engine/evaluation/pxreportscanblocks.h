#ifndef PXREPORTSCANBLOCKS_H
#define PXREPORTSCANBLOCKS_H

#include <functional>

class PXReportDef;
class PXReportEvaluatedText;
class PXReportRenderContext;

// The scan blocks of a text ("$SCAN{" source [",U"] "}" body "$ENDSCAN{" "}"): each block gives way to
// its body once per row of the source, each copy expanded on its row; with the flag U the source runs
// its query again first. A block whose source does not exist stays as written. The source stands on
// its row again afterwards.
class PXReportScanBlocks
{
public:
    // Blocks one text expands at most, each expanded or left as written.
    static constexpr int MaxBlocks = 100;
    // Rows a block walks at most: a source that never runs out must not hang the run.
    static constexpr int MaxRows = 1000000;

    // Expands the blocks the definition wrote in the text; the sources are the definition's,
    // evaluated (for the flag U) with the context. False when the last row's expansion failed, or a
    // block reached its bound of rows.
    static bool expand(PXReportEvaluatedText &text, PXReportDef *def, PXReportRenderContext *context,
                       const std::function<bool(PXReportEvaluatedText &row)> &expandRow);
};

#endif // PXREPORTSCANBLOCKS_H
