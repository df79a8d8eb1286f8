#pragma once
// A SCSI bus of fake CD-ROM-type drives for the driverless-USB link tests. Each
// drive answers through a handler that the test (or the simulated terminal)
// plugs in, and records every command it was given.
#include "platform/ScsiDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct FakeScsiDrive {
    struct Issued {
        QByteArray cdb;
        ScsiDirection direction;
        int length;
        int timeoutMs;
        QByteArray dataOut;  // what a ToDevice command carried
    };
    // Answers one command: fills command.data for FromDevice, reads it for ToDevice.
    // Without a handler every command fails as a device would that knows none.
    using Handler = std::function<ScsiResult(const ScsiCommand& command)>;

    QString path;
    bool refuseOpen = false;
    Handler handler;

    // Recorded; safe to read once the command returned.
    std::vector<Issued> issued() const;
    int opens() const;
    int closes() const;
    bool isOpen() const { return opens() > closes(); }

private:
    friend class FakeScsiBus;
    friend class FakeScsiHandle;
    mutable std::mutex m_mutex;
    std::vector<Issued> m_issued;
    int m_opens = 0;
    int m_closes = 0;
};

class FakeScsiBus : public IScsiBus {
public:
    // Adds a drive listed by cdromDevices() in the order added.
    std::shared_ptr<FakeScsiDrive> addDrive(const QString& path, FakeScsiDrive::Handler handler = {});

    QStringList cdromDevices() const override;
    std::unique_ptr<IScsiDevice> open(const QString& path, QString* error = nullptr) override;

private:
    std::vector<std::shared_ptr<FakeScsiDrive>> m_drives;
};

// Handy results for handlers.
ScsiResult FakeScsiGood(int transferred);
ScsiResult FakeScsiFailure(const QString& why = "device error");
// Copies bytes into a FromDevice command's buffer (at most its length) and reports GOOD.
ScsiResult FakeScsiReturn(const ScsiCommand& command, const QByteArray& bytes);
