/*
 * Chooses a terminal's staff layout from model features and firmware identity, builds one record
 * from a database person, and decodes records singly or as a count-prefixed reply batch. Every
 * offset comes from the TStaffLayout, so one builder and one decoder serve all four layouts. A
 * refusal from BuildStaffRecord means the person is not sent. The reader decides how format A's
 * empty card and privilege are read.
 */
#include "terminal/formats/StaffRecord.h"
#include "terminal/formats/BigEndian.h"
#include "core/TemplateOwnerTable.h"
#include <algorithm>
#include <cstring>

namespace {

// Decimal digits only (no sign, no blanks), at most maxDigits of them.
std::optional<quint64> DecimalValue(const QString& text, int maxDigits)
{
    // Empty or over-long text is refused before any digit is read.
    if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
    }
    return value;
}

// Bytes 1-4 (or 8-9) of the identity compared with a text, byte by byte by code.
bool BytesBelow(const QByteArray& identity, int offset, const char* text)
{
    // An identity too short for the field is padded with zero bytes, which compare below every
    // character, so it reads as below; the lambda compares bytes as unsigned.
    const QByteArray part = identity.mid(offset, int(std::strlen(text))).leftJustified(int(std::strlen(text)), '\0');
    return std::lexicographical_compare(part.begin(), part.end(), text, text + std::strlen(text),
                                        [](char a, char b) { return quint8(a) < quint8(b); });
}

}

const TStaffLayout& StaffLayoutOf(TStaffFormat format)
{
    switch (format) {
    case TStaffFormat::A27: return TStaffRecord27;
    case TStaffFormat::C84: return TStaffRecord84;
    case TStaffFormat::B30: break;
    }
    // B30 returns the 30-byte layout here.
    return TStaffRecord30;
}

TStaffFormat ChooseStaffFormat(bool formatByFirmware, bool utf8Text, const QByteArray& firmware10)
{
    // Identity bytes 1-4 "1.52" are below "1.53" and give A; "1.60" gives B.
    if (formatByFirmware) return BytesBelow(firmware10, 1, "1.53") ? TStaffFormat::A27 : TStaffFormat::B30;
    if (utf8Text) return BytesBelow(firmware10, 8, "01") ? TStaffFormat::B30 : TStaffFormat::C84;
    return TStaffFormat::B30;
}

std::optional<quint64> StaffUserIdFromText(const QString& text)
{
    // One definition with the template folder's: the person's files are named by it.
    return TerminalNumberOf(text);
}

TStaffRefusal BuildStaffRecord(const TStaffLayout& layout, const TStaffPerson& person, const TStaffWriteRules& rules,
                               quint8* record)
{
    const auto id = StaffUserIdFromText(person.Userid);
    if (!id) return TStaffRefusal::UserId;
    const auto password = EncodePasswordCode(person.Pwd);
    if (!password) return TStaffRefusal::Password;
    // The all-FF value of the card width means no card and stays when Cardnum is empty.
    quint64 card = layout.CardWidth == 3 ? 0xFFFFFF : 0xFFFFFFFF;
    if (!person.Cardnum.isEmpty()) {
        const auto value = DecimalValue(person.Cardnum, 20);
        // The all-FF value is "no card" on the terminal, so it is no card number either.
        if (!value || *value >= card) return TStaffRefusal::Card;
        // With ZeroCardIsNone a card 0 keeps the all-FF no-card value.
        if (!(rules.ZeroCardIsNone && *value == 0)) card = *value;
    }

    // Refusals return above this, leaving the record untouched; zeroing here pads the name and
    // clears the finger mask and reserved bytes.
    std::memset(record, 0, size_t(layout.Size));
    WriteBigEndian(record + TStaffLayout::UserIdOffset, *id, TStaffLayout::UserIdWidth);
    std::memcpy(record + TStaffLayout::PasswordOffset, password->data(), PasswordCodeSize);
    WriteBigEndian(record + TStaffLayout::CardOffset, card, layout.CardWidth);
    std::memcpy(record + layout.NameOffset, person.Name.constData(),
                size_t(std::min<qsizetype>(person.Name.size(), layout.NameWidth)));
    record[layout.DepartmentOffset()] = quint8(person.Department);
    record[layout.GroupOffset()] = quint8(person.Groupid);
    int mode = person.UserFlag.value_or(0);
    // Format A keeps mode 0.
    if (rules.DefaultModeForZero && !layout.FormatA() && mode == 0) mode = VerifyModeTerminalDefault;
    record[layout.VerifyModeOffset()] = quint8(mode);
    quint8 privilege = person.MgFlag == MgFlagAdmin ? PrivilegeAdmin : PrivilegeUser;
    // Only the first big-endian card byte counts: in a 4-byte field 0x01000000 gets the mark, any
    // card below 2^24 does not, and the all-FF no-card value does; an administrator becomes 0xC0 |
    // 0x10 = 0xD0.
    if (layout.CardMark && record[TStaffLayout::CardOffset] != 0) privilege |= PrivilegeCardMark;
    record[layout.PrivilegeOffset()] = privilege;
    return TStaffRefusal::None;
}

TStaffEntry DecodeStaffRecord(const TStaffLayout& layout, const quint8* record, TStaffReader reader)
{
    TStaffEntry e;
    e.Ucode = QString::number(ReadBigEndian(record + TStaffLayout::UserIdOffset, TStaffLayout::UserIdWidth));
    e.Upwd = DecodePasswordCode(record + TStaffLayout::PasswordOffset);
    const quint8* card = record + TStaffLayout::CardOffset;
    const quint64 cardValue = ReadBigEndian(card, layout.CardWidth);
    const quint64 noCard = layout.CardWidth == 3 ? 0xFFFFFF : 0xFFFFFFFF;
    // A terminal's format-A record has no card when its first card byte is FF.
    const bool none = reader == TStaffReader::Terminal && layout.FormatA() ? card[0] == 0xFF : cardValue == noCard;
    if (!none) e.UCardNo = QString::number(cardValue);
    const char* name = reinterpret_cast<const char*>(record + layout.NameOffset);
    // The name stops at its first zero byte or at the field's width.
    e.NameBytes = QByteArray(name, int(std::find(name, name + layout.NameWidth, '\0') - name));
    e.Udept = record[layout.DepartmentOffset()];
    e.Ugroup = record[layout.GroupOffset()];
    e.Uattmode = record[layout.VerifyModeOffset()];
    e.UFP1 = record[layout.FingerMaskOffset()];
    e.UFP2 = record[layout.FingerMaskOffset() + 1];
    const quint8 privilege = record[layout.PrivilegeOffset()];
    if (reader == TStaffReader::Terminal && layout.FormatA())
        e.UAuth = privilege >> 6;
    else
        e.UAuth = privilege >= PrivilegeAdmin ? MgFlagAdmin : MgFlagUser;
    return e;
}

std::vector<TStaffEntry> DecodeStaffBatch(const TStaffLayout& layout, const QByteArray& data, TStaffReader reader)
{
    std::vector<TStaffEntry> entries;
    if (data.isEmpty()) return entries;
    // The count is capped by the whole records present: n = 5 with 1 + 30 * 2 bytes of format B
    // gives 2 entries.
    const int n = std::min<int>(quint8(data[0]), int((data.size() - 1) / layout.Size));
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData()) + 1;
    entries.reserve(size_t(n));
    for (int i = 0; i < n; ++i) entries.push_back(DecodeStaffRecord(layout, bytes + i * layout.Size, reader));
    return entries;
}
