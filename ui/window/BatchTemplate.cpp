/*
 * Holds the fixed settings of each batch command in one table indexed by TBatchKind, and hands out
 * an entry by kind. Builder helpers fill the fields shared by the dialog-driven, record-download
 * and staff-transfer members, so each table entry states only its keys, texts and exceptions, and
 * leaves every other field at the default of TBatchMember.
 */
#include "ui/window/BatchTemplate.h"

#include "terminal/ModelFeatures.h"

namespace {

// The dialog-driven members: the dialog hands the routine that reads it.
constexpr TBatchMember DialogMember(const char* startKey, const char* startText, const char* endKey,
                                    const char* endText, int feature = 0)
{
    // No Command, so no ribbon button is locked with the run; ConfirmFlags and Stoppable keep
    // their defaults, and feature 0 requires no model feature.
    return {.ModelCheck = true, .Feature = feature, .StartKey = startKey, .StartText = startText, .EndKey = endKey,
            .EndText = endText};
}

constexpr TBatchMember DownloadMember(const char* command)
{
    // Download is set, so RoutinesOwnProgress is true; both download commands share the same start
    // and end texts.
    return {.Command = command, .ModelCheck = true, .StartKey = "Msg61", .StartText = "读取考勤记录...",
            .EndKey = "Msg63", .EndText = "读取考勤记录完成", .Download = true};
}

constexpr TBatchMember StaffMember(const char* command, const char* startKey, const char* startText,
                                   const char* rowKey, const char* rowText, const char* endKey, const char* endText)
{
    // RowKey is always given here, so every staff member has RoutinesOwnProgress true.
    return {.Command = command, .ModelCheck = true, .StartKey = startKey, .StartText = startText, .EndKey = endKey,
            .EndText = endText, .RowKey = rowKey, .RowText = rowText};
}

// Takes the member by value and returns the changed copy, so it can wrap a builder's result inside
// the constexpr table.
constexpr TBatchMember WithFirmware(TBatchMember m)
{
    // Backup, restore and upload write records of the format the firmware decides.
    m.Firmware = true;
    return m;
}

// Entry i serves kind i, so the entries must stay in TBatchKind's order; inside each brace list
// the designated fields must follow TBatchMember's declaration order.
constexpr TBatchMember Members[BatchKindCount] = {
    {.Command = "S_SyncTime", .Stoppable = false, .StopMarksOnline = false, .StartKey = "Msg41",
     .StartText = "同步考勤机时间...", .EndKey = "Msg43", .EndText = "同步考勤机完成"},
    {.Command = "S_Init", .ConfirmFlags = MbConfirmNoDefault, .StartKey = "Msg44", .StartText = "初始化考勤机...",
     .EndKey = "Msg45", .EndText = "初始化考勤机完成"},
    {.Command = "S_DelRec", .ConfirmFlags = MbConfirmNoDefault, .StartKey = "Msg118", .StartText = "清除考勤记录...",
     .EndKey = "Msg122", .EndText = "清除考勤记录完成"},
    DialogMember("Msg168", "设置终端状态列表...", "Msg169", "设置终端状态列表完成"),
    DialogMember("Msg59", "设置考勤机参数...", "Msg60", "设置考勤机高级参数完成"),
    DialogMember("Msg50", "设置打铃时间...", "Msg51", "设置打铃时间完成", mfBellSchedule),
    DialogMember("Msg53", "设置开门时间段...", "Msg54", "设置开门时间段完成", mfDoorAccess),
    DialogMember("Msg55", "设置组...", "Msg56", "设置组完成", mfDoorAccess),
    // No key of the language files holds this end text yet: Msg177 is its own.
    {.ModelCheck = true, .Feature = mfTenFingers, .StopMarksOnline = false, .PausePerRow = true, .StartKey = "Msg176",
     .StartText = "设置考勤状态切换...", .EndKey = "Msg177", .EndText = "设置考勤状态切换完成"},
    DownloadMember("S_ReadNewRec"),
    DownloadMember("S_ReadRec"),
    WithFirmware(StaffMember("S_Backup", "Msg64", "备份人员...", "Msg65", "备份人员：", "Msg66", "备份人员完成")),
    WithFirmware(StaffMember("S_Restore", "Msg67", "恢复人员...", "Msg68", "恢复人员：", "Msg69", "恢复人员完成")),
    // A model without fingerprints has none to give.
    [] {
        // The immediately invoked lambda lets a builder's result be changed field by field inside
        // the constant initializer.
        TBatchMember m = StaffMember("S_DownFP", "Msg70", "下载指纹...", "Msg71", "下载指纹：", "Msg72", "下载指纹完成");
        m.RefuseFeature = mfNoFingerprints;
        return m;
    }(),
    WithFirmware(StaffMember("S_UpFP", "Msg73", "上传人员和指纹...", "Msg74", "上传人员和指纹：", "Msg75",
                             "上传人员和指纹完成")),
    // The deletion (0x4C) is the same on every model: the model is not asked.
    [] {
        TBatchMember m = StaffMember("S_DelU2", "Msg76", "从设备删除人员...", "Msg77", "从设备删除人员：", "Msg78",
                                     "从设备删除人员完成");
        m.ModelCheck = false;
        return m;
    }(),
};

} // namespace

// Valid for kind from 0 to BatchKindCount - 1.
const TBatchMember& BatchMember(TBatchKind kind) { return Members[kind]; }
