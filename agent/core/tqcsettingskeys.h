#ifndef PELORIN_AGENT_CORE_TQCSETTINGSKEYS_H
#define PELORIN_AGENT_CORE_TQCSETTINGSKEYS_H

#include <QLatin1String>

// The keys of the agent's settings in the platform's settings store ("Tormel"/"TormelTPX"), each written here
// once: every reader and writer, in the agent and in the shell's dialogs, names them from here.
namespace TqcSettingsKeys {

// The Quarrix database server (the shell's database-server dialog writes them).
constexpr QLatin1String DatabaseAddress("dbserver/address");
constexpr QLatin1String DatabasePort("dbserver/port");

// Log rows of the agent's log table: receipts, and the print rows (the options dialog writes them).
constexpr QLatin1String ReceiptLogging("logging/datareceive");
constexpr QLatin1String PrintLogging("logging/postaction");

// What a PDF session's file is named by: 1 unit id, 2 serial number, 3 asset tag.
constexpr QLatin1String PdfNameType("filesaving/nametype");
// The folder the new-session form offers first for a PDF session.
constexpr QLatin1String PdfOutputFolder("pdfoutputdir");

// Print starts: the delays (seconds), the prints at once, the minutes a print waits for the database.
constexpr QLatin1String StartDelay("SessionOpts/startDelay");
constexpr QLatin1String FixedStartDelay("SessionOpts/fixedStartDelay");
constexpr QLatin1String MaxRenders("SessionOpts/maxRenders");
constexpr QLatin1String DatabaseRetryMinutes("SessionOpts/dbRetryMinutes");

// The default printer of each user, and the saved sessions with the session list's columns.
constexpr QLatin1String DefaultPrinters("DefPrinters/List");
constexpr QLatin1String SessionsGroup("Sessions");
constexpr QLatin1String SessionListColumns("SessionsTable/State");

// Report parameters handed to every print (read only).
constexpr QLatin1String CompanyName("parameters/CompanyName");
constexpr QLatin1String CompanyLogo("parameters/CompanyLogo");

// The name servers of the local-address probe, and the folder the manual-units import opens first.
constexpr QLatin1String ProbeServers("network/probeservers");
constexpr QLatin1String UnitImportFolder("unitimport/path");

} // namespace TqcSettingsKeys

#endif
