#pragma once
// Spinning processes beside a bench, standing for a busy PC (--busy N): each keeps one
// core busy until the bench ends, whichever way it ends; the kernel ends them with it.
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TBusyProcesses {
public:
    explicit TBusyProcesses(int count)
    {
        const pid_t bench = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != bench) ::_exit(0);   // the bench ended before the line above
                for (;;) asm volatile("" ::: "memory");   // a loop the compiler keeps
            }
            if (pid > 0) m_pids.push_back(pid);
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
