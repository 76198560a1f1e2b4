#ifndef PXREPORTPALETTEGUARD_H
#define PXREPORTPALETTEGUARD_H

// Qt's text documents copy the application palette (for style sheets and for drawing) without a
// lock, while the GUI thread may replace that palette and free the data being copied (a theme or
// settings change). Reports lay documents out on worker threads, so while any thread is inside one
// of these guards, every palette the application has had stays alive; the last one to leave lets
// the old ones go at the next change.
//
// PXReportTextLayout, where every text document of the engine is used, takes one around each use.
// Cheap: a shared lock that a palette change only ever tries.
class PXReportPaletteGuard
{
public:
    PXReportPaletteGuard();
    ~PXReportPaletteGuard();

    PXReportPaletteGuard(const PXReportPaletteGuard &) = delete;
    PXReportPaletteGuard &operator=(const PXReportPaletteGuard &) = delete;

    // The application palettes held at the moment (for tests).
    static int keptPalettes();
};

#endif // PXREPORTPALETTEGUARD_H
