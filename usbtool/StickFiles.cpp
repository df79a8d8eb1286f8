#include "usbtool/StickFiles.h"
#include "platform/TextCodec.h"
#include "terminal/formats/BigEndian.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace usbtool {

int StaffRecordSizeOf(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("yg"), Qt::CaseInsensitive) == 0 ? StaffRecord27Size
                                                                                             : StaffRecord28Size;
}

bool SerialOfFolder(const QString& filePath, qint64* serial)
{
    const QString name = QFileInfo(filePath).absoluteDir().dirName();
    if (name.isEmpty() || name.size() > 18) return false;
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    *serial = name.toLongLong();
    return true;
}

TStickCheck ReadStickFile(const QString& path, int recordSize, TStickFile* file, QString* error)
{
    *file = TStickFile{};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return TStickCheck::CannotOpen;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return TStickCheck::CannotOpen;
    }
    if (bytes.size() < StickHeaderSize || (bytes.size() - StickHeaderSize) % recordSize != 0)
        return TStickCheck::BadSize;
    const auto count = int(ReadBigEndian(reinterpret_cast<const quint8*>(bytes.constData()), StickHeaderSize));
    if (count > (bytes.size() - StickHeaderSize) / recordSize) return TStickCheck::CountTooLarge;
    file->Count = count;
    file->RecordSize = recordSize;
    file->Records = bytes.mid(StickHeaderSize, qsizetype(count) * recordSize);
    return TStickCheck::Ok;
}

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

QByteArray StickFileBytes(int count, const QByteArray& records)
{
    QByteArray bytes(StickHeaderSize, '\0');
    WriteBigEndian(reinterpret_cast<quint8*>(bytes.data()), quint64(count), StickHeaderSize);
    return bytes + records;
}

QString StickNameFromField(const quint8* field, int width)
{
    int n = 0;
    while (n < width && field[n] != 0) ++n;
    return DecodeText(QByteArray(reinterpret_cast<const char*>(field), n), "GBK");
}

QByteArray StickNameField(const QString& name, int width)
{
    const QByteArray gbk = CutToCharBoundary(EncodeText(name, "GBK"), width, false);
    return gbk + QByteArray(width - gbk.size(), '\0');
}

} // namespace usbtool
