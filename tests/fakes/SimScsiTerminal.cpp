/*
 * Turns the fake drive's vendor commands into terminal exchanges. A write runs Respond on the
 * frame and queues its non-empty emissions, and each read pops one; the mutex guards that queue
 * between commands.
 */
#include "fakes/SimScsiTerminal.h"

FakeScsiDrive::Handler SimScsiTerminal::Handler()
{
    return [this](const ScsiCommand& command) { return Execute(command); };
}

ScsiResult SimScsiTerminal::Execute(const ScsiCommand& command)
{
    const quint8 op = command.cdb.isEmpty() ? 0 : quint8(command.cdb[0]);
    switch (op) {
    case 0x87:
        return FakeScsiReturn(command, probeAnswer);
    case 0x86: {
        if (failWrites) return FakeScsiFailure("write refused");
        const QByteArray frame(reinterpret_cast<const char*>(command.data), command.length);
        std::lock_guard lock(m_mutex);
        // A new request drops any replies still unread.
        m_pending.clear();
        for (const TSimEmission& e : m_terminal.Respond(frame))
            if (!e.bytes.isEmpty()) m_pending.push_back(e.bytes);
        return FakeScsiGood(command.length);
    }
    case 0x85: {
        if (failReads) return FakeScsiFailure("read refused");
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) return FakeScsiFailure("no reply");
        QByteArray bytes = m_pending.front();
        m_pending.pop_front();
        // Padded with zeros up to the read length; a longer reply is not cut here.
        return FakeScsiReturn(command, bytes.leftJustified(command.length, '\0'));
    }
    default:
        return FakeScsiFailure("unknown command");
    }
}
