/*
 * Turns the text of a resource attribute into a resource kind by an exact, case-sensitive search
 * through a fixed table; the record's defaults come from the field initialisers.
 */
#include "engine/items/pxreportitemdata.h"

PXReportItemData::PXReportItemData() = default;

PXReportItemData::~PXReportItemData() = default;

void PXReportItemData::setResourceByName(const QString &name)
{
    static const struct {
        const char *name;
        int kind;
        bool isTemplate;
    } table[] = {
        {"static", Static, false},       {"datasource", DataSource, false}, {"file", File, false},
        {"filefromds", FileFromDs, false}, {"param", Param, false},        {"url", Url, false},
        {"urlfromds", UrlFromDs, false}, {"custom", Internal, false},        {"internal", Internal, false},
        {"var", Var, false},             {"sysvar", SysVar, false},         {"exp", Exp, false},
        {"tpl", Tpl, true},              {"tdatasource", DataSource, true}, {"tfile", File, true},
        {"tfilefromds", FileFromDs, true},
    };
    for (const auto &entry : table) {
        if (name == QLatin1String(entry.name)) {
            resource = entry.kind;
            // The flag is only raised here, never cleared: setting tfile and then file leaves the
            // kind at File and isTemplate still true.
            if (entry.isTemplate)
                isTemplate = true;
            return;
        }
    }
}
