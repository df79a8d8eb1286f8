#pragma once
// The parameter dialog's write to one terminal: the basic block (0x31), the advanced
// block (0x33) and, on families 8 and 9, the management record (0x1D), then the
// dialog's cache. The dialog fills TParamFormValues from its controls afresh for each
// batch; the fields carry the controls' names.
#include "terminal/TerminalParams.h"
#include "terminal/WindowLink.h"
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

struct TParamFormValues {
    // Edits, as typed (digits; an empty edit leaves the terminal's value as it is).
    QString E_pass;        // up to 6 digits; also the management password of family 8
    QString E_Sleep;       // minutes, above 250 sent as 250
    QString E_vol;         // above 5 sent as 5
    QString E_wghead;      // 0-254
    QString E_Locktime;    // seconds, above 15 sent as 15
    QString E_Record;      // above 5000 sent as 5000
    QString E_Space;       // minutes, above 250 sent as 250
    QString L_bdfs2;       // verification-mode code 0-254 (families 5 and 6)
    QString EdtMagnetic;   // door-sensor delay 0-254 (every other family)
    QString Edit1;         // management card that adds (family 9)
    QString Edit2;         // management card that deletes (family 9)
    // Lists, as item indexes; -1 (no selection) is sent as 0xFF. A list the user left
    // alone carries the value read, which may match none of its items (a precision of 5).
    int E_DTFormat = 0;    // "yy-mm-dd", "mm/dd/yy", "dd/mm/yy"
    int E_TTFormat = 0;    // 24 hours, 12 hours
    int E_ver = 0;         // precision
    int E_Wiegand = 0;
    int E_Workcode = 0;    // off, on
    int E_RealTime = 0;
    int E_Update = 0;
    int E_Ring = 0;
    // The edits (by control name) still holding what the dialog read, from the terminal
    // or its cache: each goes back as read, beyond its label's range too, while it fits
    // its bytes on the wire (a terminal may hold a door-sensor delay of 253 where the
    // label says 0-250, or 0xFF for "never set").
    QSet<QString> AsRead;
};

// The two blocks the values give. A field that cannot be sent (not a number, a byte
// field typed above 254, a password that is not 1-6 digits) gives nothing, with that
// field's text in *refused.
std::optional<TTerminalParams> BuildTerminalParams(const TParamFormValues& values, QString* refused = nullptr);
std::optional<TAdvancedParams> BuildAdvancedParams(const TParamFormValues& values, int deviceType,
                                                   QString* refused = nullptr);

// Writes the values to one terminal of family deviceType (SysParam.DeviceType) and
// stops at the first write refused: Msg13 "设置考勤机高级参数失败" for the basic block,
// Msg13 "设置考勤机参数失败" for the advanced block and the management record (and for
// values refused before anything is sent). After every write, saveKMParam (the
// dialog's cache; may be empty) and Msg14 "设置考勤机参数成功".
bool SetParamsFromForm(WindowLink& form, const QString& name, qint64 deviceId, const TParamFormValues& values,
                       int deviceType, const std::function<void()>& saveKMParam);
