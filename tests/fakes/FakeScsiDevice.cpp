/*
 * Gives tests a bus of fake drives and handles to them. The bus hands out a new handle per open of
 * a listed path; each handle logs every command into its drive's shared record under the drive's
 * mutex, then passes it to the drive's handler, and counts one close however often it is closed.
 * The Fake* functions build results for handlers.
 */
#include "fakes/FakeScsiDevice.h"
#include "platform/SystemReason.h"

#include <cerrno>

#include <algorithm>
#include <cstring>

std::vector<FakeScsiDrive::Issued> FakeScsiDrive::issued() const
{
    // Returns copies, so a test can inspect them while another thread keeps issuing commands.
    std::lock_guard lock(m_mutex);
    return m_issued;
}

int FakeScsiDrive::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

int FakeScsiDrive::closes() const
{
    std::lock_guard lock(m_mutex);
    return m_closes;
}

class FakeScsiHandle : public IScsiDevice {
public:
    explicit FakeScsiHandle(std::shared_ptr<FakeScsiDrive> drive) : m_drive(std::move(drive)) {}
    // Destroying an open handle counts as a close, so isOpen() turns false once the program drops
    // it.
    ~FakeScsiHandle() override { close(); }

    QString path() const override { return m_drive->path; }

    ScsiResult execute(const ScsiCommand& command) override
    {
        // A closed handle fails without logging the command.
        if (m_closed)
            return FakeScsiFailure("device closed");
        {
            // The lock ends before the handler runs, so a handler may call issued() itself without
            // deadlocking on the non-recursive mutex.
            std::lock_guard lock(m_drive->m_mutex);
            QByteArray out;
            // Only outgoing data is kept; a FromDevice command logs an empty dataOut.
            if (command.direction == ScsiDirection::ToDevice && command.data)
                out = QByteArray(reinterpret_cast<const char*>(command.data), command.length);
            m_drive->m_issued.push_back({command.cdb, command.direction, command.length, command.timeoutMs, out});
        }
        return m_drive->handler ? m_drive->handler(command) : FakeScsiFailure("command not supported");
    }

    void close() override
    {
        // Repeated closes count once.
        if (m_closed)
            return;
        m_closed = true;
        std::lock_guard lock(m_drive->m_mutex);
        ++m_drive->m_closes;
    }

private:
    // Shared ownership keeps the drive alive even when a handle outlives the bus.
    std::shared_ptr<FakeScsiDrive> m_drive;
    bool m_closed = false;
};

std::shared_ptr<FakeScsiDrive> FakeScsiBus::addDrive(const QString& path, FakeScsiDrive::Handler handler)
{
    auto drive = std::make_shared<FakeScsiDrive>();
    drive->path = path;
    drive->handler = std::move(handler);
    m_drives.push_back(drive);
    return drive;
}

QStringList FakeScsiBus::cdromDevices() const
{
    QStringList paths;
    for (const auto& drive : m_drives)
        paths << drive->path;
    return paths;
}

std::unique_ptr<IScsiDevice> FakeScsiBus::open(const QString& path, QString* error)
{
    // The first drive with the path wins; a refusing drive breaks out and reports the same EACCES
    // reason as an unknown path, without counting an open.
    for (const auto& drive : m_drives) {
        if (drive->path != path)
            continue;
        if (drive->refuseOpen)
            break;
        {
            std::lock_guard lock(drive->m_mutex);
            ++drive->m_opens;
        }
        return std::make_unique<FakeScsiHandle>(drive);
    }
    // As the system's bus says it: the device refused to this user.
    if (error)
        *error = WithSystemReason(path, SystemReason(EACCES));
    return nullptr;
}

ScsiResult FakeScsiGood(int transferred)
{
    ScsiResult r;
    r.ok = true;
    r.transferred = transferred;
    return r;
}

ScsiResult FakeScsiFailure(const QString& why)
{
    ScsiResult r;
    r.scsiStatus = 2;  // CHECK CONDITION
    r.error = why;
    return r;
}

ScsiResult FakeScsiReturn(const ScsiCommand& command, const QByteArray& bytes)
{
    // E.g. a 36-byte buffer with 96 bytes copies and reports 36, and with 8 bytes copies 8.
    // Without a buffer nothing is copied, yet n is still reported.
    const int n = std::min<int>(command.length, int(bytes.size()));
    if (command.data && n > 0)
        std::memcpy(command.data, bytes.constData(), size_t(n));
    return FakeScsiGood(n);
}
