#pragma once
// Two simulated terminals on loopback (127.0.0.1 serial 12345, 127.0.0.3 serial 12346,
// the same port) that keep their settings, both in the terminal list and checked,
// for the dialogs that write bells, door zones, groups and status switching.
#include "ui/DownloadFixture.h"
#include "ui/Screenshot.h"

#include "fakes/SimSettings.h"

#include <QFile>

struct SettingsFixture : DownloadFixture {
    SimSettings settings;
    SimTerminal sim2{12346};
    SimTcpServer server2{sim2};
    SimSettings settings2;

    explicit SettingsFixture(const QByteArray& model = "H7")
    {
        settings.Install(sim);
        settings2.Install(sim2);
        sim.SetModel(model);
        sim2.SetModel(model);
        EXPECT_TRUE(server2.Listen(server.Port(), "127.0.0.3"));
        AddSim("1", "Near");
        AddTerminal("2", "Hall", 12346, 1, "127.0.0.3");
        Reload();
        for (int r = 0; r < Rows().Count(); ++r) Rows().SetChecked(r, true);
    }
    ~SettingsFixture() override
    {
        DisconnectTerminal();
        server2.Stop();
    }

    // The window's batch of the member with the dialog's routine: true when it ran.
    bool RunWith(TBatchKind kind, const TBatchRoutine& routine)
    {
        ++batches;
        return w->Batches().RunBatch(kind, routine);
    }
    int batches = 0;

    QByteArray CacheBytes()
    {
        QFile f(folder.file("MachineInfo.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
