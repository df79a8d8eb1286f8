#pragma once
// Writing queried records to a text file, a CSV file or an .xlsx workbook. The
// writers need no window: they take their options as values, read rows from a
// source and ask a step function before each row whether to go on (the window
// pumps events and tests Busy there).
#include "core/RecordQuery.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

enum class TExportFormat { Text = 0, Csv = 1, Excel = 2 };

// The export options as the ribbon shows them.
struct TExportOptions {
    TExportFormat Format = TExportFormat::Text;
    int Fields = 45;                  // bit i = item i of FieldNames
    QStringList FieldNames;           // the nine item descriptions, headers of the fields
    QString DateFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss");   // a Delphi date pattern
    QString UseridLength = QStringLiteral("6");
    QString SpaceUnit = QStringLiteral("Tab");   // the shown item: a character, "Tab" or "Space"
    QString SpaceCount = QStringLiteral("1");
    QByteArray Codec = "GBK";         // text and CSV files: the PC code page
};

// The fields of the export, in the order they are always written.
constexpr int ExportFieldCount = 9;
extern const TRecordColumn ExportFieldColumns[ExportFieldCount];

QString ExportExtension(TExportFormat format);   // ".txt", ".csv", ".xlsx"
// The name with the format's extension: kept when it is exactly that (case counts),
// replaced when it is another, added when there is none.
QString ForceExportExtension(const QString& fileName, TExportFormat format);

QString ExportSeparator(const TExportOptions& options);
// The staff number cut to N digits: nine zeros in front, the last N characters kept;
// as stored when the length is empty or 0.
QString PadUserid(const QString& userid, const QString& lengthText);
QStringList ExportHeaderFields(const TExportOptions& options);
QStringList ExportValues(const TExportOptions& options, const TRecordRow& row);
// The header of the CSV and Excel formats: "," for CSV, a tab otherwise.
QString BuildExportHeader(const TExportOptions& options);
// One row, no quoting or escaping (a value holding the separator stays as it is).
QString BuildExportLine(const TExportOptions& options, const TRecordRow& row);

struct TExportResult {
    bool Ok = false;        // every row was written and the file stands under its name
    bool Stopped = false;   // the step said stop before the end: nothing was put in place
    qint64 Rows = 0;        // rows written (before the stop)
    QString Error;          // why it failed
    bool FileFailed = false;   // the file could not be written (Error is the system's reason)
};
// Called before each row, and once more before a workbook is put in place, with the rows
// written so far; false stops the export.
using TExportStep = std::function<bool(qint64 rowsWritten)>;

// Text lines (CSV with its header first), each ended by CR LF, in options.Codec.
TExportResult WriteTextRecords(QIODevice& out, const TExportOptions& options, TRecordSource& rows,
                               const TExportStep& step);
// Writes the file under a temporary name in its folder and puts it in place only when
// every row was written. After a stop or an error nothing is left under the temporary
// name and a file already under the chosen name is untouched.
TExportResult ExportToTxt(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                          const TExportStep& step);
TExportResult ExportToCsv(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                          const TExportStep& step);
// One worksheet, the header in the first row and every value a string cell, written
// in constant memory so that its use does not grow with the rows.
TExportResult ExportToExcel(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                            const TExportStep& step);
// The text that tells of a failed export: what failed, with the file and the system's
// reason in the one form where the file could not be written.
QString ExportFailureText(const QString& fileName, TExportFormat format, const TExportResult& result);
// By options.Format.
TExportResult ExportRecords(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                            const TExportStep& step);
