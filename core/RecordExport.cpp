#include "core/RecordExport.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include "platform/DateText.h"
#include "platform/EventPump.h"
#include "platform/FileNames.h"
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <xlsxwriter.h>

const TRecordColumn ExportFieldColumns[ExportFieldCount] = {
    rcUserid, rcName, rcCheckTime, rcSensorid, rcClientName, rcCheckType, rcStatusText, rcDeptName, rcDuty};

QString ExportExtension(TExportFormat format)
{
    switch (format) {
    case TExportFormat::Csv: return QStringLiteral(".csv");
    case TExportFormat::Excel: return QStringLiteral(".xlsx");
    default: return QStringLiteral(".txt");
    }
}

QString ForceExportExtension(const QString& fileName, TExportFormat format)
{
    const QString ext = ExportExtension(format);
    const int slash = std::max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\'));
    const int dot = fileName.lastIndexOf('.');
    if (dot > slash) {
        if (fileName.mid(dot) == ext) return fileName;
        return fileName.left(dot) + ext;
    }
    return fileName + ext;
}

QString ExportSeparator(const TExportOptions& options)
{
    switch (options.Format) {
    case TExportFormat::Csv: return QStringLiteral(",");
    case TExportFormat::Excel: return QStringLiteral("\t");
    default: break;
    }
    QString unit = options.SpaceUnit;
    if (unit == QLatin1String("Tab")) unit = QStringLiteral("\t");
    else if (unit == QLatin1String("Space")) unit = QStringLiteral(" ");
    return unit.repeated(std::max(0, options.SpaceCount.toInt()));
}

QString PadUserid(const QString& userid, const QString& lengthText)
{
    const int n = lengthText.toInt();
    if (n <= 0) return userid;
    const QString padded = QStringLiteral("000000000") + userid;
    return padded.size() <= n ? padded : padded.right(n);
}

QStringList ExportHeaderFields(const TExportOptions& options)
{
    QStringList names;
    for (int i = 0; i < ExportFieldCount; ++i)
        if (options.Fields & (1 << i)) names << options.FieldNames.value(i);
    return names;
}

// The stored text read by position and kept in UTC: a local-time QDateTime would
// consult the time-zone files for every record, which costs more than the rest of
// the export. The stored time is the terminal's wall-clock time either way.
static QString CheckTimeText(const QVariant& value, const QString& pattern, bool storedForm)
{
    const QString stored = value.toString();
    auto number = [&stored](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const int d = stored[i].unicode() - '0';
            if (d < 0 || d > 9) return -1;
            n = n * 10 + d;
        }
        return n;
    };
    if (stored.size() != 19 || stored[4] != '-' || stored[7] != '-' || stored[10] != ' ' || stored[13] != ':'
        || stored[16] != ':')
        return stored;
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid() || storedForm) return stored;
    return FormatDelphiDateTime(pattern, QDateTime(date, time, Qt::UTC));
}

// True when the pattern writes a time exactly as it is stored, which is the usual
// choice: then the stored text is written as it stands (after its check).
static bool IsStoredTimeForm(const QString& pattern)
{
    return pattern.compare(QLatin1String("yyyy-mm-dd hh:mm:ss"), Qt::CaseInsensitive) == 0
        || pattern.compare(QLatin1String("yyyy-mm-dd hh:nn:ss"), Qt::CaseInsensitive) == 0;
}

// Calls add(value) for each chosen field, in the fields' order.
template <typename Add>
static void ForEachExportValue(const TExportOptions& options, bool storedForm, const TRecordRow& row, Add add)
{
    for (int i = 0; i < ExportFieldCount; ++i) {
        if (!(options.Fields & (1 << i))) continue;
        const TRecordColumn column = ExportFieldColumns[i];
        const QVariant& v = row[column];
        if (column == rcUserid) add(PadUserid(v.toString(), options.UseridLength));
        else if (column == rcCheckTime) add(CheckTimeText(v, options.DateFormat, storedForm));
        else add(v.isNull() ? QString() : v.toString());
    }
}

QStringList ExportValues(const TExportOptions& options, const TRecordRow& row)
{
    QStringList values;
    ForEachExportValue(options, IsStoredTimeForm(options.DateFormat), row, [&](QString v) { values << std::move(v); });
    return values;
}

QString BuildExportHeader(const TExportOptions& options)
{
    return ExportHeaderFields(options).join(options.Format == TExportFormat::Csv ? QStringLiteral(",")
                                                                                  : QStringLiteral("\t"));
}

QString BuildExportLine(const TExportOptions& options, const TRecordRow& row)
{
    return ExportValues(options, row).join(ExportSeparator(options));
}

// ---- text and CSV ----------------------------------------------------------------

TExportResult WriteTextRecords(QIODevice& out, const TExportOptions& options, TRecordSource& rows,
                               const TExportStep& step)
{
    TExportResult result;
    // One encoder for the whole file: characters the code page lacks become "?".
    QStringEncoder encoder(options.Codec.constData());
    if (!encoder.isValid()) {
        result.Error = FormatLangText(Res("ExportNoCodePage", "这台电脑没有代码页 %s"), {QString::fromLatin1(options.Codec)});
        return result;
    }
    const QString separator = ExportSeparator(options);
    // Lines are encoded and written some thousand at a time, not one by one.
    QString pending;
    auto flush = [&]() {
        const QByteArray bytes = encoder.encode(pending);
        pending.clear();
        if (WriteAll(out, bytes, &result.Error)) return true;
        result.FileFailed = true;
        return false;
    };
    auto write = [&](const QString& line) {
        pending += line;
        pending += QLatin1String("\r\n");
        return pending.size() < 65536 || flush();
    };
    const bool storedForm = IsStoredTimeForm(options.DateFormat);
    // A row's values go straight into the pending text, separated, without a list.
    auto writeRow = [&](const TRecordRow& row) {
        bool first = true;
        ForEachExportValue(options, storedForm, row, [&](const QString& v) {
            if (!first) pending += separator;
            first = false;
            pending += v;
        });
        pending += QLatin1String("\r\n");
        return pending.size() < 65536 || flush();
    };
    if (options.Format == TExportFormat::Csv && !write(BuildExportHeader(options))) return result;
    TRecordRow row;
    while (true) {
        if (step && !step(result.Rows)) {
            result.Stopped = true;
            return result;
        }
        if (!rows.Next(&row)) {
            if (!rows.Error().isEmpty()) {
                result.Error = rows.Error();
                return result;
            }
            break;
        }
        if (!writeRow(row)) return result;
        ++result.Rows;
    }
    if (!flush()) return result;
    result.Ok = true;
    return result;
}

// The program's own files are private; a new file exported for others is not, and a file
// replaced keeps its mode.
constexpr TAtomicFile::TNewFile ExportFileMode = TAtomicFile::TNewFile::StartUmask;

// A complete export is put in place under its name; the temporary of a stopped or
// failed one goes with its TAtomicFile.
static TExportResult PutInPlace(TAtomicFile& file, TExportResult result)
{
    if (result.Ok && !file.Commit()) {
        result.Ok = false;
        result.FileFailed = true;
        result.Error = file.Error();
    }
    return result;
}

static TExportResult ExportTextFile(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                                    const TExportStep& step)
{
    TAtomicFile file(fileName, ExportFileMode);
    if (!file.Open()) {
        TExportResult failed;
        failed.FileFailed = true;
        failed.Error = file.Error();
        return failed;
    }
    return PutInPlace(file, WriteTextRecords(file.Device(), options, rows, step));
}

TExportResult ExportToTxt(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                          const TExportStep& step)
{
    TExportOptions text = options;
    text.Format = TExportFormat::Text;
    return ExportTextFile(fileName, text, rows, step);
}

TExportResult ExportToCsv(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                          const TExportStep& step)
{
    TExportOptions csv = options;
    csv.Format = TExportFormat::Csv;
    return ExportTextFile(fileName, csv, rows, step);
}

// ---- Excel workbook --------------------------------------------------------------

// Closing writes the whole workbook (the rows zipped from their temporary file), seconds
// for a large one: it runs beside the window, which is pumped meanwhile. Nothing else
// touches the workbook until it is closed.
// *systemError: the system's error number of the closing thread, for a failed file step.
static lxw_error CloseWorkbook(lxw_workbook* workbook, int* systemError)
{
    std::future<lxw_error> closing = std::async(std::launch::async, [workbook, systemError] {
        errno = 0;
        const lxw_error e = workbook_close(workbook);
        *systemError = errno;
        return e;
    });
    while (closing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) ProcessMessages();
    return closing.get();
}

// Whether the library failed on a file step (the workbook, its temporaries, the zip).
static bool IsFileStep(lxw_error e)
{
    switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return true;
    default: return false;
    }
}

// Why the workbook could not be written, in the program's words: the system's reason
// where a file step failed (a full disk, a refused folder), the sheet's bound of rows,
// and the library's own (English) text only for what never comes from records.
static void WorkbookError(TExportResult& result, lxw_error e, int systemError)
{
    result.FileFailed = IsFileStep(e);
    if (result.FileFailed) result.Error = SystemReason(systemError != 0 ? systemError : EIO);
    else if (e == LXW_ERROR_MEMORY_MALLOC_FAILED) result.Error = SystemReason(ENOMEM);
    else if (e == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
        result.Error = FormatLangText(Res("ExcelTooManyRows", "工作表最多只能容纳 %d 行"), {QString::number(LXW_ROW_MAX)});
    else result.Error = QString::fromUtf8(lxw_strerror(e));
}

TExportResult ExportToExcel(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                            const TExportStep& step)
{
    TExportResult result;
    TAtomicFile file(fileName, ExportFileMode);
    if (!file.Open()) {
        result.FileFailed = true;
        result.Error = file.Error();
        return result;
    }
    // The library writes the temporary by its name; the sync before the rename reaches it all the same.
    const QByteArray tempPath = QFile::encodeName(file.TemporaryName());

    lxw_workbook_options wbOptions{};
    wbOptions.constant_memory = LXW_TRUE;
    errno = 0;   // the reason shown is this step's, never an earlier call's
    lxw_workbook* workbook = workbook_new_opt(tempPath.constData(), &wbOptions);
    lxw_worksheet* sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    if (!sheet) {
        const int systemError = errno;
        if (workbook) workbook_close(workbook);
        WorkbookError(result, LXW_ERROR_CREATING_XLSX_FILE, systemError);
        return result;
    }
    lxw_row_t rowNo = 0;
    auto writeRow = [&](const QStringList& values) {
        for (int c = 0; c < values.size(); ++c) {
            if (values[c].isEmpty()) continue;
            errno = 0;
            const lxw_error e = worksheet_write_string(sheet, rowNo, lxw_col_t(c), values[c].toUtf8().constData(), nullptr);
            if (e != LXW_NO_ERROR) {
                WorkbookError(result, e, errno);
                return false;
            }
        }
        ++rowNo;
        return true;
    };
    bool failed = !writeRow(ExportHeaderFields(options));
    TRecordRow row;
    while (!failed) {
        if (step && !step(result.Rows)) {
            result.Stopped = true;
            break;
        }
        if (!rows.Next(&row)) {
            if (!rows.Error().isEmpty()) {
                result.Error = rows.Error();
                failed = true;
            }
            break;
        }
        failed = !writeRow(ExportValues(options, row));
        if (!failed) ++result.Rows;
    }
    if (failed || result.Stopped) {
        // Closed without pumping the window: what was written is thrown away, and the box
        // that tells of the stop must come at once (at a stop signal the window would
        // otherwise close first).
        workbook_close(workbook);
        return result;
    }
    int systemError = 0;
    const lxw_error closed = CloseWorkbook(workbook, &systemError);
    if (closed != LXW_NO_ERROR) {
        WorkbookError(result, closed, systemError);
        return result;
    }
    // A stop while the workbook was being written still counts: nothing is put in place.
    if (step && !step(result.Rows)) {
        result.Stopped = true;
        return result;
    }
    result.Ok = true;
    return PutInPlace(file, result);
}

QString ExportFailureText(const QString& fileName, const TExportFormat format, const TExportResult& result)
{
    const QString why =
        result.FileFailed ? WithSystemReason(QDir::toNativeSeparators(fileName), result.Error) : result.Error;
    return format == TExportFormat::Excel ? FormatLangText(Res("NOExcel", "工作簿未能写入：%s"), {why})
                                          : FormatLangText(Res("ExportError", "记录未能导出：%s"), {why});
}

TExportResult ExportRecords(const QString& fileName, const TExportOptions& options, TRecordSource& rows,
                            const TExportStep& step)
{
    // A temporary of this target that no writer holds is one a killed export left.
    TAtomicFile::RemoveLeftovers(fileName);
    switch (options.Format) {
    case TExportFormat::Csv: return ExportToCsv(fileName, options, rows, step);
    case TExportFormat::Excel: return ExportToExcel(fileName, options, rows, step);
    default: return ExportToTxt(fileName, options, rows, step);
    }
}
