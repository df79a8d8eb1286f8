/*
 * Builds a fixed table of ten terminal-family profiles and hands out the row for a family number.
 * Each row starts from TDeviceProfile's member defaults and is changed by one lambda, so a row
 * names only where its family differs. The table is a function-local static, built once on first
 * use and kept for the rest of the run, so returned references stay valid. DeviceProfile gives an
 * all-default profile for numbers outside the table, and CurrentDeviceProfile reads the family
 * from SysParam at each call.
 */
#include "core/DeviceProfile.h"
#include "core/SysParam.h"

#include <array>

namespace {

// Masks over the TLinkMode bits: UsbOnly is 1<<3 = 8, NetworkAndUsb is 2|8|16 = 26, and
// AllButUsbDriver is 0x1F & ~1 = 30 (network, RS485, driverless USB, network client).
constexpr unsigned UsbOnly = LinkModeBit(lmUsbDriverless);
constexpr unsigned NetworkAndUsb = LinkModeBit(lmNetwork) | LinkModeBit(lmUsbDriverless) | LinkModeBit(lmNetworkClient);
constexpr unsigned AllButUsbDriver = 0x1F & ~LinkModeBit(lmUsbDriver);

// A generic lambda parameter: the profile starts default-constructed, and only the fields the
// lambda sets differ from the struct's defaults.
TDeviceProfile Make(auto&& change)
{
    TDeviceProfile p;
    change(p);
    return p;
}

const std::array<TDeviceProfile, 10>& Profiles()
{
    static const std::array<TDeviceProfile, 10> table{
        Make([](TDeviceProfile& p) {   // 0
            p.StaffIdDigits = 6;
            p.Bells = p.AccessGroups = p.Messages = p.StatusSwitch = p.OpenDoor = p.NetworkSetup = false;
            p.AttPictures = p.CardColumn = false;
            p.LinkModes = UsbOnly;
        }),
        Make([](TDeviceProfile& p) {   // 1
            p.StaffIdDigits = 6;
            p.Bells = p.AccessGroups = p.Messages = p.StatusSwitch = p.OpenDoor = false;
            p.AttPictures = p.CardColumn = false;
            p.LinkModes = NetworkAndUsb;
        }),
        Make([](TDeviceProfile& p) {   // 2
            p.StaffIdDigits = 6;
            p.AccessGroups = p.Messages = p.StatusSwitch = p.AttPictures = false;
            p.LinkModes = NetworkAndUsb;
        }),
        Make([](TDeviceProfile& p) {   // 3
            p.StaffIdDigits = 6;
            p.StatusSwitch = p.AttPictures = false;
            p.LinkModes = AllButUsbDriver;
        }),
        Make([](TDeviceProfile& p) {   // 4
            p.StaffIdDigits = 6;
            p.FingerDownload = p.StatusSwitch = p.AttPictures = false;
            p.Fingers1To2 = false;
            p.LinkModes = AllButUsbDriver;
        }),
        Make([](TDeviceProfile& p) {   // 5
            p.AccessGroups = p.AttPictures = false;
            p.OperationLogs = p.Fingers3To10 = true;
            p.LinkModes = NetworkAndUsb;
            p.VerifyModeParam = true;
        }),
        Make([](TDeviceProfile& p) {   // 6
            p.Fingers3To10 = true;
            // Family 6 is the one without driverless USB: 0x1F & ~8 = 23, leaving driver USB,
            // network, RS485 and network client.
            p.LinkModes = 0x1F & ~LinkModeBit(lmUsbDriverless);
            p.UsbDriverIsCom = true;
            p.VerifyModeParam = true;
        }),
        Make([](TDeviceProfile& p) {   // 7
            p.StaffIdDigits = 6;
            p.Bells = p.AccessGroups = p.Messages = p.FingerDownload = p.StatusSwitch = p.AttPictures = false;
            p.Fingers1To2 = false;
            p.LinkModes = AllButUsbDriver;
        }),
        Make([](TDeviceProfile& p) {   // 8
            p.ClearManagers = p.Messages = p.Bells = p.AttPictures = p.StatusSwitch = false;
            // 30 & ~16 = 14: network, RS485 and driverless USB only.
            p.LinkModes = AllButUsbDriver & ~LinkModeBit(lmNetworkClient);
        }),
        Make([](TDeviceProfile& p) {   // 9
            // LinkModes is left at the default 0x1F, so all five link modes are offered.
            p.ClearManagers = p.Messages = p.Bells = p.AttPictures = p.StatusSwitch = false;
        }),
    };
    return table;
}

} // namespace

const TDeviceProfile& DeviceProfile(int deviceType)
{
    // Static so the reference returned for an out-of-range number outlives the call.
    static const TDeviceProfile other;
    // For example, -1 and 10 both fall outside 0..9 and get the default profile.
    return deviceType >= 0 && deviceType < int(Profiles().size()) ? Profiles()[size_t(deviceType)] : other;
}

// SysParam is read at every call, so a changed DeviceType takes effect at the next lookup.
const TDeviceProfile& CurrentDeviceProfile() { return DeviceProfile(SysParam.DeviceType); }
