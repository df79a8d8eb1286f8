/*
 * Decides what a terminal supports from its model code, and fetches that code. ModelHasFeature is
 * a pure switch of string tests on the code. GetTerminalModel and EnsureModelName store the code
 * in the global CurMachine.Model, which other feature checks read, so one of them must run first.
 * EnsureModelName prefers the code cached in the form's row and queries the terminal only when
 * that is empty.
 */
#include "terminal/ModelFeatures.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"

namespace {
bool startsWith(const QString& m, QChar c) { return !m.isEmpty() && m[0] == c; }
bool isEb(const QString& m) { return m == "EB6222" || m == "EB8222"; }

// The tests of feature 1; features 9 and 10 leave some out.
bool bellTests(const QString& m, bool withStartsH, bool withKmA)
{
    // withStartsH adds every code starting with H, and withKmA adds codes containing KM-A.
    // Example: "H611" has features 1 and 9 but not 10, since feature 10 passes false for both
    // flags.
    return m == "KM718" || m.contains("R47") || m == "UX718" || m.contains("WG24") || m.contains("WJ24")
           || (withStartsH && startsWith(m, 'H')) || (withKmA && m.contains("KM-A")) || m.contains("KM-B")
           || m.contains("KM-C") || isEb(m);
}
}

bool ModelHasFeature(const QString& m, int feature)
{
    switch (feature) {
    case mfBellSchedule: return bellTests(m, true, true);
    case mfStaffFormatByFirmware:
        // Negated list: every code but these has the feature, so an empty code has it too.
        return !(m.contains("WG") || m.contains("WJ") || m.contains("KM-") || startsWith(m, 'H') || isEb(m));
    case mfNoFingerprints: return m.contains("UX") || m.contains("WJ") || m.contains("KM-C") || m.contains("H611");
    // Codes starting with N and codes containing KM-D match anywhere, but KM-E matches only as the
    // exact codes KM-E and KM-E_CH.
    case mfNoNetworkSettings: return startsWith(m, 'N') || m.contains("KM-D") || m == "KM-E_CH" || m == "KM-E";
    case mfOpenDoor: return !(startsWith(m, 'N') || m.contains("KM-D") || m.contains("KM-E"));
    case mfTenFingers: return startsWith(m, 'H') || isEb(m);
    // H611 starts with H but is excluded, so it gets no UTF-8 text while other H codes do.
    case mfUtf8Text: return startsWith(m, 'H') && !m.contains("H611");
    case mfNoBig5Conversion: return isEb(m);
    case mfMessages: return bellTests(m, true, false);
    case mfDoorAccess: return bellTests(m, false, false);
    case mfNewTimeFormat: return startsWith(m, 'H') || isEb(m);
    case mfStatePoll: return m.contains("WG24") || m.contains("WJ24") || m.contains("R47+");
    case mfDeviceLog: return m == "H7" || m == "H8" || m == "H9";
    case mfMachineNumberEx: return m == "H7" || m == "H8" || m == "H9" || isEb(m);
    default: return false;
    }
}

QString ModelCodeFromReply(const QByteArray& data)
{
    // Example: the bytes "H7", zero, "xyz" give "H7". Data with no zero byte keeps only its first
    // MaxModelCodeLength bytes.
    QByteArray code = data.left(MaxModelCodeLength);
    const int zero = int(code.indexOf('\0'));
    if (zero >= 0) code.truncate(zero);
    return QString::fromLatin1(code);
}

bool GetTerminalModel(WindowLink& form, const QString& name, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetModel, {}, deviceId, reply)) {
        LogMessage(form, name, "Msg165", "获取终端型号失败");
        return false;
    }
    // Set only after a successful exchange, so a failure keeps the previous model.
    CurMachine.Model = ModelCodeFromReply(reply.DataBytes());
    return true;
}

bool EnsureModelName(WindowLink& form, int row, const QString& name, qint64 deviceId)
{
    const QString cached = RowModel(form, row);
    if (!cached.isEmpty()) {
        CurMachine.Model = cached;
        return true;
    }
    if (!GetTerminalModel(form, name, deviceId)) return false;
    // An empty code is not cached, so the next call asks the terminal again.
    if (!CurMachine.Model.isEmpty()) SetRowModel(form, row, CurMachine.Model);
    return true;
}
