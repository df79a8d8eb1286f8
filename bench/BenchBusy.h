#pragma once
// Spinning processes beside a bench, standing for a busy PC (--busy N): each keeps one
// core busy until the bench ends, whichever way it ends (it looks for the bench between
// two turns of its loop).
//
// Each is a shell started afresh, never a fork of the bench: a fork shares the bench's
// memory until either side writes it, and every page the bench then wrote first cost a
// fault and a flush of every busy core's address cache. On a site's data that was
// seconds of the bench's time that no other program on a real PC costs it.
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class TBusyProcesses {
public:
    explicit TBusyProcesses(int count)
    {
        const std::string loop = "while kill -0 " + std::to_string(::getpid()) + " 2>/dev/null; do :; done";
        for (int i = 0; i < count; ++i) {
            char sh[] = "/bin/sh", dashC[] = "-c";
            std::vector<char> script(loop.begin(), loop.end());
            script.push_back('\0');
            char* argv[] = {sh, dashC, script.data(), nullptr};
            pid_t pid = 0;
            if (::posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) m_pids.push_back(pid);
        }
    }
    ~TBusyProcesses()
    {
        for (const pid_t pid : m_pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids) ::waitpid(pid, nullptr, 0);
    }
    TBusyProcesses(const TBusyProcesses&) = delete;
    TBusyProcesses& operator=(const TBusyProcesses&) = delete;

private:
    std::vector<pid_t> m_pids;
};
