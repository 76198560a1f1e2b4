#ifndef SECTIONHOOK_H
#define SECTIONHOOK_H

// An output of any kind that calls a function when a section has been rendered, while the section
// and its items still exist (the definition is cleared after every run). For tests that look at
// an item's state after it painted.
//
// Header only (the test support library carries no Gui code); include it from engine tests.

#include <functional>

#include "engine/definition/pxreportsection.h"

class PXReportRenderContext;

template <class Output>
class SectionHook : public Output
{
public:
    using Output::Output;

    std::function<void(PXReportSection *)> onSectionEnd;

    void endSection(PXReportSection *section, PXReportRenderContext *context) override
    {
        if (onSectionEnd)
            onSectionEnd(section);
        Output::endSection(section, context);
    }
};

#endif // SECTIONHOOK_H
