#pragma once
// The terminal families (the DeviceType setting, 0-9) and the link modes. What a
// family offers is one row of one table: every place that differs by family reads
// its profile and never the number itself.
#include <QtGlobal>

// How a terminal is reached; the value is stored in FingerClient.Linkmode.
enum TLinkMode {
    lmUsbDriver = 0,      // "USB(有驱)": virtual COM port found by probing
    lmNetwork = 1,        // "网络": TCP client to Address:NETPort
    lmRs485 = 2,          // "RS485": COM port, DelayTime pause before every request
    lmUsbDriverless = 3,  // "USB(无驱)": vendor SCSI commands to a CD-ROM-type device
    lmNetworkClient = 4,  // "网络（客户端）": the terminal connected in to our server
};
constexpr int LinkModeCount = 5;
constexpr unsigned LinkModeBit(TLinkMode mode) { return 1u << mode; }

struct TDeviceProfile {
    // Commands of the main window the family has.
    bool Bells = true;            // S_SetRing
    bool AccessGroups = true;     // S_SetGroup
    bool Messages = true;         // S_Message
    bool StatusSwitch = true;     // S_Status
    bool OpenDoor = true;         // S_OpenDoor, and the double-click on a terminal
    bool NetworkSetup = true;     // S_Setlan
    bool FingerDownload = true;   // S_DownFP
    bool AttPictures = true;      // S_AttPic
    bool ClearManagers = true;    // S_ClearMG
    bool OperationLogs = false;   // S_DownLoadLog, S_ListLog
    // Digits of a staff number the family's terminals hold.
    int StaffIdDigits = 12;
    // Columns of the staff grid.
    bool CardColumn = true;
    bool Fingers1To2 = true;
    bool Fingers3To10 = false;
    // The link modes the terminal editor offers (LinkModeBit), and whether the
    // driver USB mode is a plain COM port on this family.
    unsigned LinkModes = 0x1F;
    bool UsbDriverIsCom = false;
    // The advanced parameters carry the default verify mode where others carry the
    // door-sensor delay.
    bool VerifyModeParam = false;

    bool Offers(TLinkMode mode) const { return (LinkModes & LinkModeBit(mode)) != 0; }
};

// The profile of a family; a number outside 0-9 gets the full default profile.
const TDeviceProfile& DeviceProfile(int deviceType);
// The profile of SysParam.DeviceType.
const TDeviceProfile& CurrentDeviceProfile();
