#pragma once
// A terminal's network settings (27 bytes). The program keeps them in an order of its
// own; the wire (0x3A reply, 0x3B request) puts the gateway after the MAC address.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

constexpr int NetParamsSize = 27;

// Program order.
struct TNetParams {
    quint8 IpAddress[4] = {};
    quint8 Gateway[4] = {};
    quint8 SubnetMask[4] = {};
    quint8 MacAddress[6] = {};
    quint8 ServerIp[4] = {};
    quint8 Byte22 = 0;          // carried unchanged from the read to the write
    quint8 Port[2] = {};        // big-endian
    quint8 WorkMode = 0;        // 0 server, 1 client
    quint8 Byte26 = 0;          // carried unchanged from the read to the write

    quint16 PortNumber() const { return quint16(Port[0] << 8 | Port[1]); }
    void SetPortNumber(quint16 port)
    {
        Port[0] = quint8(port >> 8);
        Port[1] = quint8(port);
    }
};
static_assert(sizeof(TNetParams) == NetParamsSize);

// wire27 must hold 27 bytes.
TNetParams NetParamsFromWire(const QByteArray& wire27);
QByteArray NetParamsToWire(const TNetParams& params);

// What the network dialog writes back: the fields the user ticked.
struct TNetParamsEdit {
    std::optional<std::array<quint8, 4>> IpAddress, Gateway, SubnetMask, ServerIp;
    std::optional<quint8> WorkMode;
};
// The record to send after the dialog: as read, with the ticked fields replaced and the
// port set to the one the program itself uses for its terminals (SysParam.NETPort),
// so that a terminal stays reachable after the write. MAC and the two unnamed bytes
// go back as read.
TNetParams NetParamsToWrite(const TNetParams& read, const TNetParamsEdit& edit, quint16 programPort);

// "a.b.c.d" of four bytes in decimal.
QString DottedQuadText(const quint8 (&bytes)[4]);
// "XX-XX-XX-XX-XX-XX", upper-case hexadecimal.
QString MacAddressText(const quint8 (&bytes)[6]);
// An address typed in the network dialog: exactly four decimal numbers 0-255 joined by
// dots, nothing around them. The broadcast address 255.255.255.255 is refused too, as
// is every short, hexadecimal or octal form that the dots cannot split into four bytes.
std::optional<std::array<quint8, 4>> ParseDottedQuad(const QString& text);
